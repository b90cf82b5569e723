// The texts the outputs share.
#include "report/outputs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "report/calltext.h"

namespace tvx {

namespace {

// The length of the UTF-8 character at text[i], 0 where none begins there.
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = [&text](size_t at) {
    return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
  };
  const unsigned lead = byte(i);
  if (lead < 0x80) return 1;
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0) return 0;
  // The second byte's range rules out the overlong forms, the surrogates
  // and what lies beyond U+10FFFF.
  const unsigned second = byte(i + 1);
  const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (second < low || second > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string SystemAndPlace(const NodeEntry& entry) {
  std::string text(entry.System);
  if (!entry.Location.empty()) text += (text.empty() ? "" : ", ") + std::string(entry.Location);
  return text;
}

std::string HostPathText(const std::string& path) {
  bool valid = true;
  for (size_t i = 0; valid && i < path.size();) {
    const size_t length = Utf8Length(path, i);
    valid = length != 0;
    i += length;
  }
  if (valid) return path;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < path.size();) {
    const size_t length = Utf8Length(path, i);
    if (length != 0 && path[i] != '%') {
      out.append(path, i, length);
      i += length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(path[i]);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
    ++i;
  }
  return out;
}

std::vector<std::string> WrappedLines(const std::string& text, size_t width, size_t indent) {
  std::vector<std::string> lines;
  std::string line;
  bool fresh = true;  // no word on the line yet
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    for (;;) {
      const size_t used = line.size() + (fresh ? 0 : 1);
      const size_t room = used < width ? width - used : 0;
      if (word.size() <= room) {
        line += (fresh ? "" : " ") + word;
        fresh = false;
        break;
      }
      // A word that no line holds is cut at the end of one.
      if (fresh) {
        line += word.substr(0, room);
        word.erase(0, room);
      }
      lines.push_back(line);
      line.assign(indent, ' ');
      fresh = true;
      if (word.empty()) break;
    }
  }
  if (!fresh || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace tvx
