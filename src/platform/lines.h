// The DOS rules of a text file that every reader of its lines keeps: where
// a line ends, the Ctrl-Z that ends the file, and how much of a line counts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos.h"

namespace tvx::platform {

// Ctrl-Z: the file ends in front of it.
inline constexpr char kEndOfFile = 26;
// The characters of a line that count; the rest of it, up to its line end,
// is passed.
inline constexpr size_t kMaxLine = kMaxText;

// Whether the character ends a line: CR, or LF. A CR LF pair is one line
// end.
inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
// Whether the line end may take the next character along: a CR, which an LF
// may follow.
inline bool LineEndMayGoOn(char end) { return end == '\r'; }
// Whether the character after the line end end belongs to that line end:
// an LF right after a CR.
inline bool ContinuesLineEnd(char end, char next) { return LineEndMayGoOn(end) && next == '\n'; }

// The first line end in data[from, end), or end where there is none; the
// way of a host without SSE2. It searches in stretches, so that the search
// for a CR cannot run on past many LF line ends.
inline size_t FindLineEndInStretches(const char* data, size_t from, size_t end) {
  constexpr size_t kStretch = 128;
  while (from < end) {
    const size_t to = end - from > kStretch ? from + kStretch : end;
    const void* cr = std::memchr(data + from, '\r', to - from);
    const size_t limit = cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : to;
    if (const void* lf = std::memchr(data + from, '\n', limit - from)) {
      return static_cast<size_t>(static_cast<const char*>(lf) - data);
    }
    if (cr != nullptr) return limit;
    from = to;
  }
  return end;
}

// The first line end in data[from, end), or end where there is none.
inline size_t FindLineEnd(const char* data, size_t from, size_t end) {
#if defined(__SSE2__)
  // Sixteen characters at a time against both line ends.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - from >= 16; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    if (hits != 0) return from + static_cast<size_t>(std::countr_zero(hits));
  }
  for (; from < end; ++from) {
    if (IsLineEnd(data[from])) return from;
  }
  return end;
#else
  return FindLineEndInStretches(data, from, end);
#endif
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
