// Words separated by a delimiter character that the caller names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

uint8_t WordCountBy(char delimiter, std::string_view text);
std::string ExtractWordsBy(uint8_t first, uint8_t count, char delimiter, std::string_view text);

}  // namespace tvx
