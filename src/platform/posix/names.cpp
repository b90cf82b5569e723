// DOS names on a POSIX host: drives, either separator, case-blind lookup.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace {

using detail::AsciiLower;
using detail::AsciiUpper;
using detail::IsAsciiLetter;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string Join(const std::string& dir, std::string_view component) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(component);
  return out;
}

// The drives already named as unmapped: the user needs to hear it once.
bool unmappedNoted[26] = {};

void NoteUnmappedDrive(char letter) {
  const char upper = AsciiUpper(letter);
  if (unmappedNoted[upper - 'A']) return;
  unmappedNoted[upper - 'A'] = true;
  const char* list = std::getenv("TVXCOST_DRIVES");
  const std::string held = list == nullptr ? std::string("TVXCOST_DRIVES is not set")
                                           : "TVXCOST_DRIVES holds \"" + std::string(list) + "\"";
  Note(std::string(1, upper) + ": is no drive here: " + held +
       ". Map it to a host directory, such as TVXCOST_DRIVES='" + upper +
       "=/srv/fido', or give the name as a host path");
}

enum class Lookup { Found, Missing, NoDirectory, Failed };

// The entry of dir that is called component, exactly or else case-blind.
// Only an entry that is not there is missing; any other failure of the host
// is Failed, with its errno in error.
Lookup FindEntry(const std::string& dir, std::string_view component, std::string& actual,
                 int& error) {
  struct stat st;
  const std::string exact = Join(dir, component);
  if (posix::Lstat(exact.c_str(), st) == 0) {
    actual.assign(component);
    return Lookup::Found;
  }
  error = errno;
  if (error == ENOTDIR) return Lookup::NoDirectory;
  if (error != ENOENT) return Lookup::Failed;
  DIR* d = posix::OpenDir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    error = errno;
    return (error == ENOENT || error == ENOTDIR) ? Lookup::NoDirectory : Lookup::Failed;
  }
  bool found = false;
  const dirent* e = nullptr;
  while (posix::ReadDir(d, e, error)) {
    const std::string_view entryName(e->d_name);
    if (SameIgnoringCase(entryName, component) && (!found || entryName < actual)) {
      actual.assign(entryName);
      found = true;
    }
  }
  closedir(d);
  if (error != 0) return Lookup::Failed;
  return found ? Lookup::Found : Lookup::Missing;
}

// 0 a directory, 3 none (or no such entry), else the lookup's failure.
int DirectoryResult(const std::string& path) {
  struct stat st;
  if (posix::Stat(path.c_str(), st) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? kPathNotFound : posix::LookupErrorResult(errno);
  }
  return S_ISDIR(st.st_mode) ? 0 : 3;
}

// A lookup that failed other than by a missing entry ends the run: what
// cannot be looked at must not pass for absent.
void StopOnFailure(int result) {
  if (result > 3) Stop(result);
}

}  // namespace

HostName ResolveName(const std::string& dosName) {
  if (dosName.empty()) return HostName{2, std::string()};
  std::string path;
  size_t i = 0;
  if (dosName.size() >= 2 && dosName[1] == ':' && IsAsciiLetter(dosName[0])) {
    if (!detail::DriveDirectory(dosName[0], path)) {
      NoteUnmappedDrive(dosName[0]);
      return HostName{3, std::string()};
    }
    i = 2;
  } else if (IsSeparator(dosName[0])) {
    path = "/";
  }

  std::vector<std::string_view> components;
  const std::string_view rest = std::string_view(dosName).substr(i);
  size_t start = 0;
  for (size_t k = 0; k <= rest.size(); ++k) {
    if (k == rest.size() || IsSeparator(rest[k])) {
      if (k > start) components.push_back(rest.substr(start, k - start));
      start = k + 1;
    }
  }
  if (components.empty()) {
    // A drive or the root alone names that directory.
    if (i == 2) return HostName{DirectoryResult(path), path};
    return HostName{0, path};
  }

  std::string actual;
  for (size_t k = 0; k < components.size(); ++k) {
    const bool last = k + 1 == components.size();
    int error = 0;
    switch (FindEntry(path, components[k], actual, error)) {
      case Lookup::Missing:
        path = Join(path, components[k]);
        return HostName{last ? 2 : 3, path};
      case Lookup::NoDirectory:
        return HostName{3, Join(path, components[k])};
      case Lookup::Failed:
        return HostName{posix::LookupErrorResult(error), Join(path, components[k])};
      case Lookup::Found:
        break;
    }
    path = Join(path, actual);
    if (!last) {
      if (const int result = DirectoryResult(path); result != 0) return HostName{result, path};
    }
  }
  return HostName{0, path};
}

bool IsDirectoryName(const std::string& dosName) {
  const HostName host = ResolveName(dosName);
  // Only asked to find a word for the user: a failed lookup is no directory.
  return host.Result == 0 && DirectoryResult(host.Path) == 0;
}

namespace detail {

bool EntryExists(const std::string& dosName) {
  const HostName host = ResolveName(dosName);
  StopOnFailure(host.Result);
  struct stat st;
  if (host.Result != 0) return false;
  if (posix::Lstat(host.Path.c_str(), st) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR) Stop(posix::LookupErrorResult(errno));
  return false;
}

bool DirectoryHasMatch(const std::string& dosDir, std::string_view pattern) {
  std::string dir = ".";
  if (!dosDir.empty()) {
    const HostName host = ResolveName(dosDir);
    StopOnFailure(host.Result);
    if (host.Result != 0) return false;
    dir = host.Path;
  }
  DIR* d = posix::OpenDir(dir.c_str());
  if (d == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR) Stop(posix::LookupErrorResult(errno));
    return false;
  }
  bool found = false;
  const dirent* e = nullptr;
  int error = 0;
  while (posix::ReadDir(d, e, error)) {
    const std::string_view entryName(e->d_name);
    if (entryName == "." || entryName == "..") continue;
    if (WildMatch(pattern, entryName)) {
      found = true;
      break;
    }
  }
  closedir(d);
  if (error != 0) Stop(posix::LookupErrorResult(error));
  return found;
}

// Whether the name is an existing entry that is no directory.
bool IsPlainEntry(const std::string& dosName) {
  const HostName host = ResolveName(dosName);
  StopOnFailure(host.Result);
  if (host.Result != 0) return false;
  struct stat st;
  if (posix::Stat(host.Path.c_str(), st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) Stop(posix::LookupErrorResult(errno));
    return false;
  }
  return !S_ISDIR(st.st_mode);
}

}  // namespace detail

}  // namespace tvx::platform
