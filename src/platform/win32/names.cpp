// Windows: names are native (drive letters, "\" and "/", case-blind by the
// file system); a drive that TVXCOST_DRIVES lists still maps to its directory.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform::detail {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The first of every entry of the host directory (empty: the working one).
HANDLE FindEvery(const std::string& hostDir, WIN32_FIND_DATAW& entry) {
  std::string dir = hostDir.empty() ? std::string(".\\") : hostDir;
  if (!IsSeparator(dir.back()) && dir.back() != ':') dir += '\\';
  return win32::FindFirst(win32::ToWide(dir + "*"), entry);
}

}  // namespace

bool HostHasDrive(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
  return GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

std::string HostNoDriveNote(char upper) {
  const std::string list = HostVariable("TVXCOST_DRIVES");
  const std::string held = list.empty() ? std::string("TVXCOST_DRIVES is not set")
                                        : "TVXCOST_DRIVES holds \"" + list + "\"";
  return std::string(1, upper) + ": is no drive here and " + held +
         ". Map it to a directory, such as TVXCOST_DRIVES=" + upper +
         "=D:\\fido, or give the name with a drive that is there";
}

// The host finds a name case-blind by itself: nothing to share.
void HostShareLookups(bool) {}

HostName HostFindName(const std::string& top, std::string_view rest) {
  std::string path = top;
  if (!top.empty()) {
    if (rest.empty()) return HostName{0, path};
    if (!IsSeparator(path.back()) && !IsSeparator(rest[0])) path += '\\';
  }
  // Two separators in a row count as one, but a leading pair opens a
  // network name.
  const size_t keep = top.empty() && rest.size() >= 2 && IsSeparator(rest[0]) &&
                              IsSeparator(rest[1])
                          ? 2
                          : 0;
  for (size_t k = 0; k < rest.size(); ++k) {
    const char c = rest[k];
    if (IsSeparator(c)) {
      if (k >= keep && !path.empty() && IsSeparator(path.back())) continue;
      path += '\\';
    } else {
      path += c;
    }
  }
  return HostName{0, path};
}

int HostEntryKind(const std::string& hostPath, bool, EntryKind& kind) {
  kind = EntryKind::kNone;
  const DWORD attributes = win32::Attributes(win32::ToWide(hostPath));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return win32::IsMissing(error) ? 0 : win32::LookupErrorResult(error);
  }
  kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kDirectory : EntryKind::kRegular;
  return 0;
}

int HostFindMatch(const std::string& hostDir, std::string_view pattern, bool& found) {
  found = false;
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindEvery(hostDir, entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return win32::IsMissing(error) ? 0 : win32::LookupErrorResult(error);
  }
  // The program's own names are code page 437: a name matches as its
  // characters, which FromWide gives as UTF-8; the pattern is compared in
  // the same form.
  const std::string wanted = Cp437ToUtf8(std::string(pattern));
  do {
    const std::string name = win32::FromWide(entry.cFileName, wcslen(entry.cFileName));
    if (name == "." || name == "..") continue;
    if (WildMatch(wanted, name)) {
      found = true;
      break;
    }
  } while (win32::FindNext(find, entry));
  const DWORD error = found ? ERROR_SUCCESS : GetLastError();
  FindClose(find);
  if (error != ERROR_SUCCESS && error != ERROR_NO_MORE_FILES) return win32::LookupErrorResult(error);
  return 0;
}

int HostListDirectory(const std::string& hostDir, std::string_view pattern,
                      std::vector<DirEntry>& entries) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindEvery(hostDir, entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory without entries (a drive's root has no "." either).
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    if (!win32::IsMissing(error) && error != ERROR_DIRECTORY) {
      return win32::LookupErrorResult(error);
    }
    win32::KeepReason(error);
    return kPathNotFound;
  }
  // Closed also when a stop for memory unwinds (a test's exit hook).
  const std::unique_ptr<void, decltype(&FindClose)> open(find, FindClose);
  // Names match as their characters, as in HostFindMatch.
  const std::string wanted = Cp437ToUtf8(std::string(pattern));
  // FILETIME counts 100 ns from 1601.
  constexpr int64_t kFrom1601 = 116444736000000000;
  do {
    const std::string name = win32::FromWide(entry.cFileName, wcslen(entry.cFileName));
    if (name == "." || name == ".." || !WildMatch(wanted, name)) continue;
    const FILETIME& t = entry.ftLastWriteTime;
    const auto ticks =
        static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    entries.push_back(DirEntry{name, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                               (ticks - kFrom1601) * 100});
  } while (win32::FindNext(find, entry));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) return win32::LookupErrorResult(error);
  return 0;
}

}  // namespace tvx::platform::detail
