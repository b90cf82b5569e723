// DOS names on every host: drive letters mapped through TVXCOST_DRIVES,
// what a search or a test of a name decides, the wildcard match, the path
// split and the path search. The host turns the rest of a name into its own.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"

namespace tvx::platform {

namespace {

using detail::EntryKind;

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// The drives already named as missing: the user needs to hear it once.
bool noDriveNoted[26] = {};

void NoteNoDrive(char letter) {
  const char upper = detail::AsciiUpper(letter);
  if (noDriveNoted[upper - 'A']) return;
  noDriveNoted[upper - 'A'] = true;
  Note(detail::HostNoDriveNote(upper));
}

// The malformed entries of the list already named: the user needs to hear
// of each once.
std::string notedList;
std::vector<int> notedPositions;

void NoteMalformedDrive(const std::string& list, int position, std::string_view entry) {
  if (list != notedList) {
    notedList = list;
    notedPositions.clear();
  }
  if (std::find(notedPositions.begin(), notedPositions.end(), position) != notedPositions.end()) {
    return;
  }
  notedPositions.push_back(position);
  Note("TVXCOST_DRIVES: entry " + std::to_string(position) + ", \"" + std::string(entry) +
       "\", is no LETTER=DIRECTORY and is skipped");
}

// A name that cannot be looked at ends the run: it must not pass for
// absent.
void StopOnFailure(int result, const std::string& hostPath) {
  if (result > kPathNotFound) StopOnFile(result, "cannot look at", hostPath);
}

// What the name is, the links followed or not; kNone where it is not there.
EntryKind KindOf(const std::string& dosName, bool followLinks) {
  const HostName host = ResolveName(dosName);
  StopOnFailure(host.Result, host.Path);
  if (host.Result != 0) return EntryKind::kNone;
  EntryKind kind = EntryKind::kNone;
  StopOnFailure(detail::HostEntryKind(host.Path, followLinks, kind), host.Path);
  return kind;
}

// Whether an entry of the directory (a DOS name, empty: the current one)
// matches the wildcard pattern.
bool DirectoryHasMatch(const std::string& dosDir, std::string_view pattern) {
  std::string dir;
  if (!dosDir.empty()) {
    const HostName host = ResolveName(dosDir);
    StopOnFailure(host.Result, host.Path);
    if (host.Result != 0) return false;
    dir = host.Path;
  }
  bool found = false;
  StopOnFailure(detail::HostFindMatch(dir, pattern, found), dir.empty() ? "." : dir);
  return found;
}

// Whether the name is an existing entry that is no directory.
bool IsPlainEntry(const std::string& dosName) {
  const EntryKind kind = KindOf(dosName, true);
  return kind != EntryKind::kNone && kind != EntryKind::kDirectory;
}

}  // namespace

namespace detail {

bool DriveDirectory(char letter, std::string& dir) {
  const std::string list = HostVariable("TVXCOST_DRIVES");
  const auto trim = [](std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  };
  std::string_view rest(list);
  bool found = false;
  for (int position = 1; !rest.empty(); ++position) {
    const size_t end = rest.find(';');
    const std::string_view entry = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.empty()) continue;
    // Blanks around ";" and "=" are no part of a letter or a directory.
    const size_t equals = entry.find('=');
    const std::string_view drive = trim(entry.substr(0, equals));
    const std::string_view path =
        equals == std::string_view::npos ? std::string_view() : trim(entry.substr(equals + 1));
    if (drive.size() != 1 || !IsAsciiLetter(drive[0]) || path.empty()) {
      NoteMalformedDrive(list, position, entry);
      continue;
    }
    if (!found && AsciiUpper(drive[0]) == AsciiUpper(letter)) {
      dir.assign(path);
      found = true;
    }
  }
  return found;
}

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

}  // namespace detail

HostName ResolveName(const std::string& dosName) {
  if (dosName.empty()) return HostName{kFileNotFound, std::string()};
  if (dosName.size() >= 2 && dosName[1] == ':' && detail::IsAsciiLetter(dosName[0])) {
    std::string dir;
    if (detail::DriveDirectory(dosName[0], dir)) {
      return detail::HostFindName(dir, std::string_view(dosName).substr(2));
    }
    // A drive that is neither mapped nor the host's own: no path leads to
    // the name.
    if (!detail::HostHasDrive(dosName[0])) {
      NoteNoDrive(dosName[0]);
      return HostName{kPathNotFound, std::string()};
    }
  }
  return detail::HostFindName(std::string(), dosName);
}

void ShareDirectoryLookups(bool shared) { detail::HostShareLookups(shared); }

bool IsDirectoryName(const std::string& dosName) {
  const HostName host = ResolveName(dosName);
  if (host.Result != 0) return false;
  // Only asked to find a word for the user: a failed lookup is no directory.
  EntryKind kind = EntryKind::kNone;
  return detail::HostEntryKind(host.Path, true, kind) == 0 && kind == EntryKind::kDirectory;
}

int ListDirectory(const std::string& dosDir, std::string_view pattern,
                  std::vector<DirEntry>& entries) {
  entries.clear();
  std::string dir;
  if (!dosDir.empty()) {
    const HostName host = ResolveName(dosDir);
    // Where the directory itself is missing, no path leads into it.
    if (host.Result == kFileNotFound) return kPathNotFound;
    if (host.Result != 0) return host.Result;
    dir = host.Path;
  }
  return detail::HostListDirectory(dir, pattern, entries);
}

bool DirSearch(const std::string& name) {
  const std::string n = Cut(name, kMaxArgName);
  if (n.empty()) return false;
  size_t cut = n.find_last_of("\\/");
  cut = cut == std::string::npos ? 0 : cut + 1;
  if (cut == 0 && n.size() >= 2 && n[1] == ':' && detail::IsAsciiLetter(n[0])) cut = 2;
  const std::string_view pattern = std::string_view(n).substr(cut);
  if (!HasWildcard(pattern)) return KindOf(n, false) != EntryKind::kNone;
  return DirectoryHasMatch(n.substr(0, cut), pattern);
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
  parts.Dir = Cut(std::string_view(path).substr(0, cut), kMaxPath);
  parts.Name = Cut(rest.substr(0, dot), kMaxNamePart);
  parts.Ext = dot == std::string_view::npos ? std::string() : Cut(rest.substr(dot), kMaxExtension);
  return parts;
}

}  // namespace tvx::platform
