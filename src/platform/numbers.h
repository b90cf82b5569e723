// The conversions between numbers and their decimal texts, as DOS made
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx::platform {

// Decimal text of value, right-justified with blanks in width (0: none);
// a longer value is written whole.
std::string NumberToText(int32_t value, int width);

// Leading blanks, optional sign, decimal digits or "$" and hex digits, nothing
// after. errorPos is 0 on success, else the 1-based position of the failure
// (one past the end when the text ends too early) and the value is 0.
int32_t TextToNumber(std::string_view text, int& errorPos);

}  // namespace tvx::platform
