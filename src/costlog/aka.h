// Network addresses zone:net/node.point: reading, writing and the match
// against the "-A" pattern list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

struct AkaAddress {
  uint16_t Zone;
  uint16_t Net;
  uint16_t Node;
  uint16_t Point;
};

AkaAddress StrToAka(std::string_view text);
int16_t AkaZone(std::string_view text);
int16_t AkaNet(std::string_view text);
int16_t AkaNode(std::string_view text);
int16_t AkaPoint(std::string_view text);
std::string AkaToStr(const AkaAddress& aka);
// The text of AkaToStr written into out (at most 23 characters); gives its
// length. Allocates nothing.
size_t FormatAkaText(const AkaAddress& aka, char* out);
bool AkaPatternMatches(std::string_view akaText, std::string_view pattern);
// Whether some address's text begins with the pattern: a text of
// zone:net/node.point, each a number of 0 to 65535 in decimal without a
// leading zero, as the report writes them.
bool AkaPatternCanMatch(std::string_view pattern);
bool AkaInList(const AkaAddress& aka, std::string_view list);

// The patterns of a list taken apart once, for a scan that tests many
// addresses against the same list: each pattern cut to 23 characters, empty
// items left out.
struct AkaPatternList {
  std::vector<std::string> Patterns;
};
AkaPatternList PrepareAkaList(std::string_view list);
// The same result as AkaInList with the list that was prepared.
bool AkaInList(const AkaAddress& aka, const AkaPatternList& list);

}  // namespace tvx
