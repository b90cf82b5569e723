// DOS names on a POSIX host: drives, either separator, case-blind lookup.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"

namespace tvx::platform {

namespace {

using detail::AsciiLower;
using detail::AsciiUpper;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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

// The host directory that TVXCOST_DRIVES gives the drive letter.
bool DriveDirectory(char letter, std::string& dir) {
  const char* list = std::getenv("TVXCOST_DRIVES");
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.size() > 2 && entry[1] == '=' && AsciiUpper(entry[0]) == AsciiUpper(letter)) {
      dir.assign(entry.substr(2));
      return true;
    }
  }
  return false;
}

enum class Lookup { Found, Missing, NoDirectory, Failed };

// The entry of dir that is called component, exactly or else case-blind.
// Only an entry that is not there is missing; any other failure of the host
// is Failed, with its errno in error.
Lookup FindEntry(const std::string& dir, std::string_view component, std::string& actual,
                 int& error) {
  struct stat st;
  const std::string exact = Join(dir, component);
  if (detail::HostLstat(exact.c_str(), st) == 0) {
    actual.assign(component);
    return Lookup::Found;
  }
  error = errno;
  if (error == ENOTDIR) return Lookup::NoDirectory;
  if (error != ENOENT) return Lookup::Failed;
  DIR* d = detail::HostOpenDir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    error = errno;
    return (error == ENOENT || error == ENOTDIR) ? Lookup::NoDirectory : Lookup::Failed;
  }
  bool found = false;
  const dirent* e = nullptr;
  while (detail::HostReadDir(d, e, error)) {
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
  if (detail::HostStat(path.c_str(), st) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? 3 : detail::LookupErrorResult(errno);
  }
  return S_ISDIR(st.st_mode) ? 0 : 3;
}

// A lookup that failed other than by a missing entry ends the run: what
// cannot be looked at must not pass for absent.
void StopOnFailure(int result) {
  if (result > 3) Stop(result);
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// "*" any run (none included), "?" one character, case-blind. Iterative:
// backtracks only to the last "*", so the work stays near linear.
bool WildMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Whether the name is an existing entry that is no directory.
bool IsPlainEntry(const std::string& dosName) {
  const HostName host = ResolveName(dosName);
  StopOnFailure(host.Result);
  if (host.Result != 0) return false;
  struct stat st;
  if (detail::HostStat(host.Path.c_str(), st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) Stop(detail::LookupErrorResult(errno));
    return false;
  }
  return !S_ISDIR(st.st_mode);
}

}  // namespace

HostName ResolveName(const std::string& dosName) {
  if (dosName.empty()) return HostName{2, std::string()};
  std::string path;
  size_t i = 0;
  if (dosName.size() >= 2 && dosName[1] == ':' && IsAsciiLetter(dosName[0])) {
    if (!DriveDirectory(dosName[0], path)) {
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
        return HostName{detail::LookupErrorResult(error), Join(path, components[k])};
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

bool DirSearch(const std::string& name) {
  const std::string n = detail::Cut(name, 79);
  if (n.empty()) return false;
  size_t cut = n.find_last_of("\\/");
  cut = cut == std::string::npos ? 0 : cut + 1;
  if (cut == 0 && n.size() >= 2 && n[1] == ':' && IsAsciiLetter(n[0])) cut = 2;
  const std::string_view pattern = std::string_view(n).substr(cut);
  if (!HasWildcard(pattern)) {
    const HostName host = ResolveName(n);
    StopOnFailure(host.Result);
    struct stat st;
    if (host.Result != 0) return false;
    if (detail::HostLstat(host.Path.c_str(), st) == 0) return true;
    if (errno != ENOENT && errno != ENOTDIR) Stop(detail::LookupErrorResult(errno));
    return false;
  }
  std::string dir = ".";
  if (cut > 0) {
    const HostName host = ResolveName(n.substr(0, cut));
    StopOnFailure(host.Result);
    if (host.Result != 0) return false;
    dir = host.Path;
  }
  DIR* d = detail::HostOpenDir(dir.c_str());
  if (d == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR) Stop(detail::LookupErrorResult(errno));
    return false;
  }
  bool found = false;
  const dirent* e = nullptr;
  int error = 0;
  while (detail::HostReadDir(d, e, error)) {
    const std::string_view entryName(e->d_name);
    if (entryName == "." || entryName == "..") continue;
    if (WildMatch(pattern, entryName)) {
      found = true;
      break;
    }
  }
  closedir(d);
  if (error != 0) Stop(detail::LookupErrorResult(error));
  return found;
}

std::string PathSearch(const std::string& name, const std::string& dirList) {
  if (name.empty()) return std::string();
  if (IsPlainEntry(name)) return name;
  std::string_view rest(dirList);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view dir = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (dir.empty()) continue;
    std::string candidate(dir);
    const char tail = candidate.back();
    if (tail != ':' && tail != '\\' && tail != '/') candidate += '\\';
    candidate += name;
    if (IsPlainEntry(candidate)) return candidate;
  }
  return std::string();
}

PathParts PathSplit(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  cut = cut == std::string::npos ? 0 : cut + 1;
  const std::string_view rest = std::string_view(path).substr(cut);
  const size_t dot = rest.find('.');
  PathParts parts;
  parts.Dir = detail::Cut(std::string_view(path).substr(0, cut), 67);
  parts.Name = detail::Cut(rest.substr(0, dot), 8);
  parts.Ext = dot == std::string_view::npos ? std::string() : detail::Cut(rest.substr(dot), 4);
  return parts;
}

}  // namespace tvx::platform
