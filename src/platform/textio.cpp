// Text files through their buffers, the same on every host: lines read from
// large blocks, lines written into one buffer. The host reads and writes the
// blocks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/internal.h"

namespace tvx::platform {

namespace {

using detail::kReadBlock;
using detail::kWriteBlock;

constexpr size_t kMaxLine = kMaxText;
constexpr char kCtrlZ = 26;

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
  if (const void* z = std::memchr(file.Buffer.data(), kCtrlZ, file.Len)) {
    file.Len = static_cast<size_t>(static_cast<const char*>(z) - file.Buffer.data());
    file.SawCtrlZ = true;
  }
  if (!file.ReadABlock) {
    file.ReadABlock = true;
    file.LfWithoutCr = std::memchr(file.Buffer.data(), '\n', file.Len) != nullptr &&
                       std::memchr(file.Buffer.data(), '\r', file.Len) == nullptr;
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
    const char* begin = file.Buffer.data() + file.Pos;
    const size_t avail = file.Len - file.Pos;
    const void* cr = std::memchr(begin, '\r', avail);
    const size_t take =
        cr != nullptr ? static_cast<size_t>(static_cast<const char*>(cr) - begin) : avail;
    if (line.size() < kMaxLine) line.append(begin, std::min(take, kMaxLine - line.size()));
    if (cr != nullptr) {
      file.Pos += take + 1;
      if (HaveBytes(file) && file.Buffer[file.Pos] == '\n') ++file.Pos;
      return true;
    }
    file.Pos = file.Len;
    if (!HaveBytes(file)) return true;
  }
}

void WriteText(OutFile& file, const std::string& text) { Append(file, text.data(), text.size()); }

void WriteLine(OutFile& file, const std::string& text) {
  Append(file, text.data(), text.size());
  Append(file, "\r\n", 2);
}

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
