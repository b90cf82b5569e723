// Windows: names are native (drive letters, "\" and "/", case-blind by the
// file system); a drive that TVXCOST_DRIVES lists still maps to its directory.

#include <string>
#include <string_view>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The attributes of the entry, INVALID_FILE_ATTRIBUTES when there is none.
// A lookup that fails otherwise ends the run: what cannot be looked at must
// not pass for absent.
DWORD Attributes(const std::string& hostPath) {
  const DWORD attributes = win32::Attributes(win32::ToWide(hostPath));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (!win32::IsMissing(error)) Stop(win32::LookupErrorResult(error));
  }
  return attributes;
}

// The drives already named as missing: the user needs to hear it once.
bool missingNoted[26] = {};

void NoteMissingDrive(char letter) {
  const char upper = detail::AsciiUpper(letter);
  if (missingNoted[upper - 'A']) return;
  missingNoted[upper - 'A'] = true;
  const std::string list = detail::HostVariable("TVXCOST_DRIVES");
  const std::string held = list.empty() ? std::string("TVXCOST_DRIVES is not set")
                                        : "TVXCOST_DRIVES holds \"" + list + "\"";
  Note(std::string(1, upper) + ": is no drive here and " + held +
       ". Map it to a directory, such as TVXCOST_DRIVES=" + upper +
       "=D:\\fido, or give the name with a drive that is there");
}

}  // namespace

HostName ResolveName(const std::string& dosName) {
  if (dosName.empty()) return HostName{2, std::string()};
  std::string path;
  size_t i = 0;
  if (dosName.size() >= 2 && dosName[1] == ':' && detail::IsAsciiLetter(dosName[0])) {
    if (detail::DriveDirectory(dosName[0], path)) {
      i = 2;
      if (i == dosName.size()) return HostName{0, path};
      if (!path.empty() && !IsSeparator(path.back()) && !IsSeparator(dosName[i])) path += '\\';
    } else {
      // A drive that is neither mapped nor there: no path leads to the name.
      const wchar_t root[] = {static_cast<wchar_t>(dosName[0]), L':', L'\\', L'\0'};
      if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) {
        NoteMissingDrive(dosName[0]);
        return HostName{3, std::string()};
      }
    }
  }
  // Two separators in a row count as one, but a leading pair opens a
  // network name.
  const size_t keep = path.empty() && dosName.size() >= 2 && IsSeparator(dosName[0]) &&
                              IsSeparator(dosName[1])
                          ? 2
                          : 0;
  for (size_t k = i; k < dosName.size(); ++k) {
    const char c = dosName[k];
    if (IsSeparator(c)) {
      if (k >= i + keep && !path.empty() && IsSeparator(path.back())) continue;
      path += '\\';
    } else {
      path += c;
    }
  }
  return HostName{0, path};
}

bool IsDirectoryName(const std::string& dosName) {
  const HostName host = ResolveName(dosName);
  if (host.Result != 0) return false;
  // Only asked to find a word for the user: a failed lookup is no directory.
  const DWORD attributes = GetFileAttributesW(win32::ToWide(host.Path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace detail {

bool EntryExists(const std::string& dosName) {
  const HostName host = ResolveName(dosName);
  return host.Result == 0 && Attributes(host.Path) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryHasMatch(const std::string& dosDir, std::string_view pattern) {
  std::string dir = ".\\";
  if (!dosDir.empty()) {
    const HostName host = ResolveName(dosDir);
    if (host.Result != 0) return false;
    dir = host.Path;
    if (!IsSeparator(dir.back()) && dir.back() != ':') dir += '\\';
  }
  WIN32_FIND_DATAW entry;
  const HANDLE find = win32::FindFirst(win32::ToWide(dir + "*"), entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (!win32::IsMissing(error)) Stop(win32::LookupErrorResult(error));
    return false;
  }
  bool found = false;
  do {
    const std::string name = win32::FromWide(entry.cFileName, wcslen(entry.cFileName));
    if (name == "." || name == "..") continue;
    // The program's own names are code page 437: a name matches as its
    // characters, which FromWide gives as UTF-8; the pattern is compared
    // in the same form.
    if (WildMatch(detail::Cp437ToUtf8(std::string(pattern)), name)) {
      found = true;
      break;
    }
  } while (win32::FindNext(find, entry));
  const DWORD error = found ? ERROR_SUCCESS : GetLastError();
  FindClose(find);
  if (error != ERROR_SUCCESS && error != ERROR_NO_MORE_FILES) Stop(win32::LookupErrorResult(error));
  return found;
}

bool IsPlainEntry(const std::string& dosName) {
  const HostName host = ResolveName(dosName);
  if (host.Result != 0) return false;
  const DWORD attributes = Attributes(host.Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace detail

}  // namespace tvx::platform
