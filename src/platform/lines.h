// The DOS rules of a text file that every reader of its lines keeps: where
// a line ends, the Ctrl-Z that ends the file, and how much of a line counts.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/dos.h"

namespace tvx::platform {

// Ctrl-Z: the file ends in front of it.
inline constexpr char kEndOfFile = 26;
// The characters of a line that count; the rest of it, up to its line end,
// is passed.
inline constexpr size_t kMaxLine = kMaxText;

// Whether the character ends a line.
inline bool IsLineEnd(char c) { return c == '\r'; }
// Whether the character after the line end end belongs to that line end:
// an LF right after a CR.
inline bool ContinuesLineEnd(char end, char next) { return end == '\r' && next == '\n'; }

// The first line end in data[from, end), or end where there is none.
inline size_t FindLineEnd(const char* data, size_t from, size_t end) {
  const void* at = std::memchr(data + from, '\r', end - from);
  return at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - data) : end;
}

// Where the next line begins after the line end at at, with what of the
// line end follows before end.
inline size_t PastLineEnd(const char* data, size_t at, size_t end) {
  const size_t next = at + 1;
  return next < end && ContinuesLineEnd(data[at], data[next]) ? next + 1 : next;
}

// The line that begins at at and goes on at most to end: gives its length
// without its line end (all of it, before the cut) and moves at to where
// the next line begins.
inline size_t TakeLine(const char* data, size_t& at, size_t end) {
  const size_t begin = at;
  const size_t stop = FindLineEnd(data, at, end);
  at = stop < end ? PastLineEnd(data, stop, end) : end;
  return stop - begin;
}

// Where a line begins after the first line end from from on; end where
// there is none.
inline size_t NextLineStart(const char* data, size_t from, size_t end) {
  const size_t stop = FindLineEnd(data, from, end);
  return stop < end ? PastLineEnd(data, stop, end) : end;
}

}  // namespace tvx::platform
