// What DOS fixes for every part of the program: the result numbers of its
// calls, the text colours, and the declared lengths of texts with their cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvx::platform {

// The DOS results that the program meets: open results, stops and exit
// codes.
enum DosResult : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kAccessDenied = 5,
  kDiskFull = 101,
  kIoError = 162,    // the general failure
  kInUse = 163,      // the sharing violation: another process holds the file
  kOutOfMemory = 203,
};

// The text-mode colours in use.
enum TextColour : int {
  kCyan = 3,
  kLightGrey = 7,  // the normal text
  kYellow = 14,
};

// The declared maximum lengths of texts.
inline constexpr size_t kMaxText = 255;        // a line, a general text
inline constexpr size_t kMaxArgName = 79;      // a file name of the command line
inline constexpr size_t kMaxPath = 67;         // a configured path; a path's directory
inline constexpr size_t kMaxPersonName = 40;
inline constexpr size_t kMaxHostText = 40;     // the host environment text
inline constexpr size_t kMaxAkaText = 23;
inline constexpr size_t kMaxNamePart = 8;      // a file name's name part
inline constexpr size_t kMaxExtension = 4;     // its extension, with the point

// The one place where a text is cut to its declared maximum length: the
// rest is dropped without notice.
inline std::string Cut(std::string_view text, size_t maxLength) {
  return std::string(text.substr(0, maxLength));
}
// The same cut as a view, for the per-line paths that must not allocate.
inline std::string_view CutView(std::string_view text, size_t maxLength) {
  return text.substr(0, maxLength);
}

}  // namespace tvx::platform
