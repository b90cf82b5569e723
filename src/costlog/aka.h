// Network addresses zone:net/node.point: reading, writing and the match
// against the "-A" pattern list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
bool AkaPatternMatches(std::string_view akaText, std::string_view pattern);
bool AkaInList(const AkaAddress& aka, std::string_view list);

}  // namespace tvx
