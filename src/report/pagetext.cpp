// The page's texts and the widths it is laid out from.
#include <cmath>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "report/outputs.h"
#include "report/page.h"
#include "support/text.h"

namespace tvx::page {

std::string Html(const std::string& text) {
  // The control bytes and C1 controls as the console shows them: the page
  // may be read with cat.
  const std::string utf8 = platform::ShownText(text);
  std::string out;
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Plural(int64_t count, const char* one, const char* many) {
  return IntegerText(count) + " " + (count == 1 ? one : many);
}

std::string AtLeastTwoDigits(int32_t value) { return (value < 10 ? "0" : "") + IntToStr(value); }

std::string Tenths(double value) {
  const auto tenths = static_cast<int64_t>(std::ceil(value * 10.0 - 1e-9));
  return IntegerText(tenths / 10) + "." + IntegerText(tenths % 10);
}

double TextEms(std::string_view text, bool bold) {
  const double letter = bold ? kBoldLetterEm : kLetterEm;
  double ems = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // the rest of a character of UTF-8
    ems += (byte >= '0' && byte <= '9') || c == '.' || c == '-' || c == ':' || c == '/' ||
                   c == ' '
               ? kFigureEm
               : letter;
  }
  return ems;
}

}  // namespace tvx::page
