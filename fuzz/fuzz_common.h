// What the fuzz targets share: the exit hook that turns the program's end
// into an exception, a quiet console, a scratch directory and the checks.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/startup.h"
#include "platform/testing.h"

namespace tvxfuzz {

// Thrown by the exit hook; the target catches it where the process would end.
struct ExitCalled {
  int Code;
};

[[noreturn]] inline void ThrowExit(int code) { throw ExitCalled{code}; }

#define TVX_FUZZ_CHECK(cond)                                                      \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

inline std::string& ScratchPath() {
  static std::string path;
  return path;
}

inline void RemoveScratch() {
  std::error_code ec;
  if (!ScratchPath().empty()) std::filesystem::remove_all(ScratchPath(), ec);
}

// Console to /dev/null, the exit hook in place, a fresh scratch directory
// (in memory when /dev/shm is there), removed when the run ends.
inline const std::string& SetUp(const char* tag) {
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  tvx::platform::SetExitHook(ThrowExit);
  // TVX_FUZZ_SCRATCH names it where a run is to take the same paths each
  // time: the names the targets make and look up are part of the paths
  // they take.
  const char* fixed = std::getenv("TVX_FUZZ_SCRATCH");
  std::string templ;
  if (fixed != nullptr && *fixed != '\0') {
    templ = fixed;
    if (mkdir(templ.c_str(), 0700) != 0) {
      std::perror(templ.c_str());
      std::abort();
    }
  } else {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    templ = std::string(base) + "/tvxfuzz-" + tag + ".XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
  }
  ScratchPath() = templ;
  std::atexit(RemoveScratch);
  return ScratchPath();
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  TVX_FUZZ_CHECK(fd >= 0);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    TVX_FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

inline std::string ReadBytes(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

// The lowest free descriptor: it grows when a run leaves a file open.
inline int LowestFreeFd() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  TVX_FUZZ_CHECK(fd >= 0);
  close(fd);
  return fd;
}

// Reads the input front to back.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  std::string Text(size_t n) {
    const size_t take = n < size_ - pos_ ? n : size_ - pos_;
    std::string out(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return out;
  }
  std::string Rest() { return Text(size_ - pos_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

inline std::vector<std::string> Split(const std::string& text, char at, size_t maxParts) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() + 1 < maxParts) {
    const size_t end = text.find(at, start);
    if (end == std::string::npos) break;
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace tvxfuzz
