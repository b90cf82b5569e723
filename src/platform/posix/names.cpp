// DOS names on a POSIX host: either separator, and each component looked up
// case-blind in its directory, as the file systems here tell case apart.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace {

using detail::AsciiLower;
using detail::EntryKind;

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
    const int err = errno;
    posix::KeepReason(err);
    return (err == ENOENT || err == ENOTDIR) ? kPathNotFound : posix::LookupErrorResult(err);
  }
  if (S_ISDIR(st.st_mode)) return 0;
  posix::KeepReason(ENOTDIR);
  return kPathNotFound;
}

// While lookups are shared: each directory found on the way to a name, by
// the path it was reached from and the component as written. Module state
// of the calling thread's loops over names (the tasks' logs); helpers look
// up no names.
bool sharing = false;
std::map<std::string, std::string, std::less<>> ways;

}  // namespace

namespace detail {

void HostShareLookups(bool shared) {
  sharing = shared;
  ways.clear();
}

// A POSIX host has no drives of its own: only those that the list maps.
bool HostHasDrive(char) { return false; }

std::string HostNoDriveNote(char upper) {
  const char* list = std::getenv("TVXCOST_DRIVES");
  const std::string held = list == nullptr ? std::string("TVXCOST_DRIVES is not set")
                                           : "TVXCOST_DRIVES holds \"" + std::string(list) + "\"";
  return std::string(1, upper) + ": is no drive here: " + held +
         ". Map it to a directory, such as TVXCOST_DRIVES='" + upper +
         "=/srv/fido', or give the name as a path of this system";
}

HostName HostFindName(const std::string& top, std::string_view rest) {
  std::string path = top;
  if (top.empty() && !rest.empty() && IsSeparator(rest[0])) path = "/";
  std::vector<std::string_view> components;
  size_t start = 0;
  for (size_t k = 0; k <= rest.size(); ++k) {
    if (k == rest.size() || IsSeparator(rest[k])) {
      if (k > start) components.push_back(rest.substr(start, k - start));
      start = k + 1;
    }
  }
  if (components.empty()) {
    // A drive or the root alone names that directory.
    if (!top.empty()) return HostName{DirectoryResult(path), path};
    return HostName{0, path};
  }

  // A name that is not found is given whole all the same, the part that is
  // not there as it was written: the words for the user name it so.
  const auto whole = [&components](std::string at, size_t from) {
    for (size_t k = from; k < components.size(); ++k) at = Join(at, components[k]);
    return at;
  };
  std::string actual;
  std::string way;
  for (size_t k = 0; k < components.size(); ++k) {
    const bool last = k + 1 == components.size();
    if (sharing && !last) {
      way.assign(path).append(1, '\0').append(components[k]);
      if (const auto known = ways.find(way); known != ways.end()) {
        path = known->second;
        continue;
      }
    }
    int error = 0;
    switch (FindEntry(path, components[k], actual, error)) {
      case Lookup::Missing:
        posix::KeepReason(ENOENT);
        return HostName{last ? kFileNotFound : kPathNotFound, whole(path, k)};
      case Lookup::NoDirectory:
        posix::KeepReason(ENOTDIR);
        return HostName{kPathNotFound, whole(path, k)};
      case Lookup::Failed:
        return HostName{posix::LookupErrorResult(error), whole(path, k)};
      case Lookup::Found:
        break;
    }
    path = Join(path, actual);
    if (!last) {
      if (const int result = DirectoryResult(path); result != 0) {
        return HostName{result, whole(path, k + 1)};
      }
      if (sharing) ways.emplace(way, path);
    }
  }
  return HostName{0, path};
}

int HostEntryKind(const std::string& hostPath, bool followLinks, EntryKind& kind) {
  kind = EntryKind::kNone;
  struct stat st;
  const int r = followLinks ? posix::Stat(hostPath.c_str(), st) : posix::Lstat(hostPath.c_str(), st);
  if (r != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : posix::LookupErrorResult(errno);
  kind = S_ISDIR(st.st_mode) ? EntryKind::kDirectory
         : S_ISREG(st.st_mode) ? EntryKind::kRegular
                               : EntryKind::kOther;
  return 0;
}

int HostFindMatch(const std::string& hostDir, std::string_view pattern, bool& found) {
  found = false;
  DIR* d = posix::OpenDir(hostDir.empty() ? "." : hostDir.c_str());
  if (d == nullptr) return errno == ENOENT || errno == ENOTDIR ? 0 : posix::LookupErrorResult(errno);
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
  return error != 0 ? posix::LookupErrorResult(error) : 0;
}

int HostListDirectory(const std::string& hostDir, std::string_view pattern,
                      std::vector<DirEntry>& entries) {
  const std::string dir = hostDir.empty() ? std::string(".") : hostDir;
  DIR* d = posix::OpenDir(dir.c_str());
  if (d == nullptr) {
    const int err = errno;
    if (err != ENOENT && err != ENOTDIR) return posix::LookupErrorResult(err);
    posix::KeepReason(err);
    return kPathNotFound;
  }
  // Closed also when a stop for memory unwinds (a test's exit hook).
  const std::unique_ptr<DIR, int (*)(DIR*)> open(d, closedir);
  const dirent* e = nullptr;
  int error = 0;
  while (posix::ReadDir(d, e, error)) {
    const std::string_view entryName(e->d_name);
    if (entryName == "." || entryName == ".." || !WildMatch(pattern, entryName)) continue;
    struct stat st;
    if (posix::Stat(Join(hostDir, entryName).c_str(), st) != 0) {
      // Gone since the listing, or a link that leads nowhere.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      error = errno;
      break;
    }
    entries.push_back(DirEntry{std::string(entryName), S_ISDIR(st.st_mode),
                               static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                   st.st_mtim.tv_nsec});
  }
  return error != 0 ? posix::LookupErrorResult(error) : 0;
}

}  // namespace detail

}  // namespace tvx::platform
