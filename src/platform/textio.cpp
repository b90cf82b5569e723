// Text files through their buffers, the same on every host: lines read from
// large blocks or in windows, lines written into one buffer. The host reads
// and writes the blocks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/internal.h"
#include "platform/memory.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::kReadBlock;
using detail::kWriteBlock;

constexpr size_t kLeastWindowRoom = 64 << 10;
constexpr size_t kLeastRun = 64 << 10;

WindowTuning tuning{0, 0};  // a test's sizes, 0: the usual ones

// Reads up to size bytes; 0 at the end. A failure stops the program.
size_t ReadBlock(TextFile& file, char* into, size_t size) {
  size_t got = 0;
  if (const int result = detail::HostRead(file.Host, into, size, got); result != 0) {
    StopOnFile(result, "cannot read", file.HostPath);
  }
  return got;
}

// Writes all of the bytes; a failure stops the program. A file never
// created has none to take them: the write fails as the host's.
void WriteBlock(OutFile& file, const char* bytes, size_t size) {
  if (file.Early) {
    if (file.EarlyError == 0) file.EarlyError = detail::HostWrite(file.Host, bytes, size);
    return;
  }
  if (const int result = detail::HostWrite(file.Host, bytes, size); result != 0) {
    StopOnOutFile(result, "cannot write", file);
  }
}

// Reads the next block. A Ctrl-Z in it ends the file there.
void Refill(TextFile& file) {
  file.Pos = 0;
  file.Len = 0;
  if (file.Host == nullptr) {
    file.AtPhysicalEnd = true;
    return;
  }
  if (file.Buffer.size() < kReadBlock) file.Buffer.resize(kReadBlock);
  const size_t n =
      file.Left == 0
          ? 0
          : ReadBlock(file, file.Buffer.data(),
                      static_cast<size_t>(std::min<uint64_t>(file.Buffer.size(), file.Left)));
  file.Left -= std::min<uint64_t>(file.Left, n);
  if (n == 0) {
    file.AtPhysicalEnd = true;
    return;
  }
  file.Len = n;
  if (const void* z = std::memchr(file.Buffer.data(), kEndOfFile, file.Len)) {
    file.Len = static_cast<size_t>(static_cast<const char*>(z) - file.Buffer.data());
    file.SawCtrlZ = true;
  }
}

// Whether there are bytes at Pos, reading the next block when needed.
bool HaveBytes(TextFile& file) {
  if (file.Pos < file.Len) return true;
  if (file.SawCtrlZ || file.AtPhysicalEnd) return false;
  Refill(file);
  return file.Pos < file.Len;
}

void Flush(OutFile& file) {
  WriteBlock(file, file.Buffer.data(), file.Used);
  file.Used = 0;
}

void Append(OutFile& file, const char* text, size_t length) {
  // Only CreateFile gives the buffer its room; a file never created gets it
  // here, and its Flush then fails as a write to no file.
  if (file.Buffer.size() < kWriteBlock) file.Buffer.resize(kWriteBlock);
  while (length > 0) {
    const size_t take = std::min(length, kWriteBlock - file.Used);
    std::memcpy(file.Buffer.data() + file.Used, text, take);
    file.Used += take;
    text += take;
    length -= take;
    if (file.Used >= kWriteBlock) Flush(file);
  }
}

// ---- Windows ---------------------------------------------------------------

// Reads up to size bytes into out, in as few reads as the host allows, and
// sets got to the count read: less than size only at the physical end of
// the file. Gives 0, or the DOS error of a failed read, with got the bytes
// read before it. A regular file ends where it ended when it was opened.
int ReadBytes(TextFile& file, char* out, size_t size, size_t& got) {
  got = 0;
  if (file.Host == nullptr) return 0;
  while (got < size && file.Left > 0) {
    size_t n = 0;
    const int result = detail::HostRead(
        file.Host, out + got, static_cast<size_t>(std::min<uint64_t>(size - got, file.Left)), n);
    if (result != 0) return result;
    if (n == 0) break;
    got += n;
    file.Left -= std::min<uint64_t>(file.Left, n);
  }
  return 0;
}

// Starts the window with the incomplete line at the end of previous. A line
// too long for the window keeps its first 255 characters; the rest is
// passed.
void KeepRest(const TextWindow& previous, TextWindow& w) {
  const size_t rest = previous.Length - previous.Lines;
  w.Length = std::min(rest, kMaxLine);
  std::memcpy(w.Data.get(), previous.Data.get() + previous.Lines, w.Length);
  w.AtEnd = previous.AtEnd;
  w.Skipping = previous.Skipping || rest > kMaxLine;
  w.DropLf = previous.DropLf;
}

// What the window takes of bytes newly read at from: a Ctrl-Z ends the
// file, what belongs to the line end that ended the last line taken is
// passed, and the rest of a cut line is passed up to its line end.
void TakeNewBytes(TextWindow& w, size_t from) {
  char* const data = w.Data.get();
  if (const void* z = std::memchr(data + from, kEndOfFile, w.Length - from)) {
    w.Length = static_cast<size_t>(static_cast<const char*>(z) - data);
    w.AtEnd = true;
  }
  if (w.DropLf && w.Length > from) {
    w.DropLf = false;
    if (ContinuesLineEnd('\r', data[from])) {
      std::memmove(data + from, data + from + 1, w.Length - from - 1);
      --w.Length;
    }
  }
  if (w.Skipping) {
    const size_t at = FindLineEnd(data, from, w.Length);
    if (at == w.Length) {
      w.Length = from;
      return;
    }
    std::memmove(data + from, data + at, w.Length - at);
    w.Length -= at - from;
    w.Skipping = false;
  }
}

// Reads until the window is full or the file ends. Gives 0, or the error
// number of a failed read; what was read before it is kept.
int FillWindow(TextFile& file, TextWindow& w) {
  while (w.Length < w.Room && !w.AtEnd) {
    size_t got = 0;
    const size_t from = w.Length;
    const int error = ReadBytes(file, w.Data.get() + from, w.Room - from, got);
    w.Length += got;
    if (got == 0 && error == 0) w.AtEnd = true;
    TakeNewBytes(w, from);
    if (error != 0) return error;
  }
  return 0;
}

// The end of the complete lines in the window. At the end of the file that
// is all of it; after a failed read, the lines whose line end is whole (an
// LF, or a CR with a byte after it), as ReadLine would have passed them on
// before it met the failure.
size_t CompleteLines(TextWindow& w, bool failed) {
  if (w.AtEnd && !failed) return w.Length;
  const char* const data = w.Data.get();
  const bool lastMayGoOn = w.Length > 0 && LineEndMayGoOn(data[w.Length - 1]);
  const size_t searched = failed && lastMayGoOn ? w.Length - 1 : w.Length;
  // The last line end, searched from the end: lines are short, so that is
  // near.
  size_t end = searched;
  while (end > 0 && !IsLineEnd(data[end - 1])) --end;
  if (end == 0) return 0;
  if (end < w.Length) {
    end = PastLineEnd(data, end - 1, w.Length);
  } else if (!failed) {
    w.DropLf = LineEndMayGoOn(data[end - 1]);
  }
  return end;
}

}  // namespace

namespace detail {

void FlushOutFile(OutFile& file) { Flush(file); }

}  // namespace detail

bool ReadLine(TextFile& file, std::string& line) {
  line.clear();
  if (!HaveBytes(file)) return false;
  // A line may run across blocks; beyond its first 255 characters the rest
  // is skipped.
  for (;;) {
    const char* const data = file.Buffer.data();
    const size_t stop = FindLineEnd(data, file.Pos, file.Len);
    if (line.size() < kMaxLine) {
      line.append(data + file.Pos, std::min(stop - file.Pos, kMaxLine - line.size()));
    }
    if (stop < file.Len) {
      // What goes on with the line end may be in the next block.
      const char end = data[stop];
      file.Pos = stop + 1;
      if (LineEndMayGoOn(end) && HaveBytes(file) && ContinuesLineEnd(end, file.Buffer[file.Pos])) {
        ++file.Pos;
      }
      return true;
    }
    file.Pos = file.Len;
    if (!HaveBytes(file)) return true;
  }
}

void WindowRelease::operator()(char* data) const {
  if (Mapped != 0) {
    detail::HostDropLargeRoom(data, Mapped);
  } else {
    delete[] data;
  }
}

WindowData NewWindowData(size_t bytes) {
  // Less than half a large page would take more than it saves.
  if (bytes >= detail::kChunkSize / 2 && !MemoryHardLimited()) {
    size_t mapped = 0;
    if (char* room = detail::HostNewLargeRoom(bytes, mapped)) return WindowData(room, WindowRelease{mapped});
  }
  return WindowData(new char[bytes]);
}

size_t WindowRoom(uint64_t fileSize) {
  if (tuning.WindowBytes != 0) return tuning.WindowBytes;
  const uint64_t scarce = static_cast<uint64_t>(LargestFreeBlock()) / 16;
  const auto room = static_cast<size_t>(std::min<uint64_t>({kMostWindowRoom, fileSize + 1, scarce}));
  return std::max(room, kLeastWindowRoom);
}

void ReadWindow(TextFile& file, const TextWindow* previous, TextWindow& window) {
  const StageScope stage(Stage::Read);
  window.Length = 0;
  window.Lines = 0;
  window.AtEnd = false;
  window.Error = 0;
  window.Skipping = false;
  window.DropLf = false;
  if (previous != nullptr) KeepRest(*previous, window);
  window.Error = FillWindow(file, window);
  window.Lines = CompleteLines(window, window.Error != 0);
}

size_t CutIntoRuns(const char* data, size_t begin, size_t end, size_t most, size_t* ends) {
  const size_t least = tuning.PieceBytes != 0 ? tuning.PieceBytes : kLeastRun;
  const size_t length = end - begin;
  const size_t count = std::min<size_t>(most, std::max<size_t>(1, length / least));
  size_t at = begin;
  for (size_t i = 0; i < count; ++i) {
    size_t target = i + 1 == count ? end : begin + length / count * (i + 1);
    if (target < at) target = at;
    if (target < end) target = NextLineStart(data, target, end);
    ends[i] = target;
    at = target;
  }
  return count;
}

void SetWindowTuning(const WindowTuning& sizes) { tuning = sizes; }

void WriteText(OutFile& file, const std::string& text) { Append(file, text.data(), text.size()); }

void WriteLine(OutFile& file, const std::string& text) {
  Append(file, text.data(), text.size());
  Append(file, "\r\n", 2);
}

void WriteBytes(OutFile& file, const char* bytes, size_t length) {
  if (length < kWriteBlock / 32) {
    Append(file, bytes, length);
    return;
  }
  Flush(file);
  WriteBlock(file, bytes, length);
}

void WriteNumber(OutFile& file, int32_t value, int width) {
  WriteText(file, NumberToText(value, width));
}

}  // namespace tvx::platform
