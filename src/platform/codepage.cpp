// Code page 437 as UTF-8: for names, which keep their control bytes, and
// for the console, where no byte of a text reaches the terminal as one.
#include <cstddef>
#include <string>

#include "platform/internal.h"

namespace tvx::platform {

namespace {

// Code page 437, bytes 128..255.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Code page 437, bytes 0..31 and 127: the IBM PC's glyphs, as a DOS screen
// shows them. 0 is a blank there.
constexpr char16_t kCp437Low[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kCp437Del = 0x2302;

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool InRange(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

// Length of the well-formed UTF-8 sequence at text[i] (lead byte >= 0x80), or 0.
size_t Utf8Length(const std::string& text, size_t i) {
  const size_t n = text.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = at(i);
  if (InRange(c, 0xC2, 0xDF)) {
    return (i + 1 < n && InRange(at(i + 1), 0x80, 0xBF)) ? 2 : 0;
  }
  if (InRange(c, 0xE0, 0xEF)) {
    if (i + 2 >= n) return 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    return (InRange(at(i + 1), lo, hi) && InRange(at(i + 2), 0x80, 0xBF)) ? 3 : 0;
  }
  if (InRange(c, 0xF0, 0xF4)) {
    if (i + 3 >= n) return 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    return (InRange(at(i + 1), lo, hi) && InRange(at(i + 2), 0x80, 0xBF) &&
            InRange(at(i + 3), 0x80, 0xBF))
               ? 4
               : 0;
  }
  return 0;
}

// A well-formed UTF-8 sequence that decodes to a C1 control (U+0080..U+009F,
// such as the 8-bit CSI): some terminals obey it.
bool IsC1(const std::string& text, size_t i, size_t len) {
  return len == 2 && static_cast<unsigned char>(text[i]) == 0xC2 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// Code page 437 to UTF-8; valid UTF-8 passes. For the console, the control
// bytes and C1 controls become characters too.
std::string ToUtf8(const std::string& text, bool console) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (console && c < 0x20) {
        AppendUtf8(out, kCp437Low[c]);
      } else if (console && c == 0x7F) {
        AppendUtf8(out, kCp437Del);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const size_t len = Utf8Length(text, i);
    if (len > 0 && !(console && IsC1(text, i, len))) {
      out.append(text, i, len);
      i += len;
    } else {
      AppendUtf8(out, kCp437High[c - 0x80]);
      ++i;
    }
  }
  return out;
}

}  // namespace

namespace detail {

std::string Cp437ToUtf8(const std::string& text) { return ToUtf8(text, false); }

std::string Cp437ToConsole(const std::string& text) { return ToUtf8(text, true); }

}  // namespace detail

std::string Utf8Text(const std::string& text) { return ToUtf8(text, false); }

std::string ShownText(const std::string& text) { return ToUtf8(text, true); }

}  // namespace tvx::platform
