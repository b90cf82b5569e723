// The rules of DOS names that need no host: drive letters mapped through
// TVXCOST_DRIVES, the wildcard match, the path split and the path search.
#include <string>
#include <string_view>

#include "platform/internal.h"

namespace tvx::platform {

namespace {

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

namespace detail {

// The first entry for the letter wins, in either case; when none fits, dir is left as it was.
bool DriveDirectory(char letter, std::string& dir) {
  const std::string list = HostVariable("TVXCOST_DRIVES");
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view entry = rest.substr(0, end);
    // The last entry has no ";" after it, so rest is emptied here to end the loop; npos + 1 would
    // wrap to 0 and start the list again.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // An entry with nothing after the "=", such as "C=", is passed over, so a later one for the
    // same letter can still apply.
    if (entry.size() > 2 && entry[1] == '=' && AsciiUpper(entry[0]) == AsciiUpper(letter)) {
      dir.assign(entry.substr(2));
      return true;
    }
  }
  return false;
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
      // The last "*" takes one more character and the match resumes after it. "*ab" on "aab" fails
      // at the second "a", restarts with t = 1 and then matches.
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

bool DirSearch(const std::string& name) {
  const std::string n = Cut(name, kMaxArgName);
  if (n.empty()) return false;
  size_t cut = n.find_last_of("\\/");
  cut = cut == std::string::npos ? 0 : cut + 1;
  // In "C:*.TXT" the drive is split off, leaving "C:" as the directory and "*.TXT" as the pattern.
  if (cut == 0 && n.size() >= 2 && n[1] == ':' && detail::IsAsciiLetter(n[0])) cut = 2;
  const std::string_view pattern = std::string_view(n).substr(cut);
  if (!HasWildcard(pattern)) return detail::EntryExists(n);
  return detail::DirectoryHasMatch(n.substr(0, cut), pattern);
}

std::string PathSearch(const std::string& name, const std::string& dirList) {
  if (name.empty()) return std::string();
  if (detail::IsPlainEntry(name)) return name;
  std::string_view rest(dirList);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view dir = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // An empty entry, as in "A;;B", must be skipped, since back() needs at least one character.
    if (dir.empty()) continue;
    std::string candidate(dir);
    const char tail = candidate.back();
    // "C:" gives "C:NAME" without a separator, while "C:\BIN" gives "C:\BIN\NAME".
    if (tail != ':' && tail != '\\' && tail != '/') candidate += '\\';
    candidate += name;
    if (detail::IsPlainEntry(candidate)) return candidate;
  }
  return std::string();
}

PathParts PathSplit(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  cut = cut == std::string::npos ? 0 : cut + 1;
  const std::string_view rest = std::string_view(path).substr(cut);
  // The first point counts, not the last: "C:\LOGS\REPORT.TAR.GZ" gives "C:\LOGS\", "REPORT" and
  // ".TAR".
  const size_t dot = rest.find('.');
  PathParts parts;
  parts.Dir = Cut(std::string_view(path).substr(0, cut), kMaxPath);
  parts.Name = Cut(rest.substr(0, dot), kMaxNamePart);
  // Without a point, substr(npos) would throw, so that case is taken apart.
  parts.Ext = dot == std::string_view::npos ? std::string() : Cut(rest.substr(dot), kMaxExtension);
  return parts;
}

}  // namespace tvx::platform
