// Windows: the files beside that runs which ended without tidying up (a
// process ended from outside, a crash, a power cut) left in a directory of
// outputs, removed by the next run that makes its files there. A live run
// holds a handle on each of its own that lets no one delete it, and the
// directory's mutex while it puts a set in place.
#include <cwchar>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform {

namespace {

using win32::ToWide;

bool Digits(const wchar_t*& at) {
  const wchar_t* const start = at;
  while (*at >= L'0' && *at <= L'9') ++at;
  return at != start;
}

// ".tvxcost.", the process and a count (".k" and a count for an earlier
// file kept aside), as the files beside are named here.
bool OfThePattern(const wchar_t* name) {
  static constexpr wchar_t kLead[] = L".tvxcost.";
  constexpr size_t kLeadLength = sizeof kLead / sizeof kLead[0] - 1;
  if (wcsncmp(name, kLead, kLeadLength) != 0) return false;
  const wchar_t* at = name + kLeadLength;
  if (!Digits(at) || *at++ != L'.') return false;
  if (*at == L'k') ++at;
  return Digits(at) && *at == L'\0';
}

// The owners this user's files get: the user, or the group that an
// elevated administrator's files belong to.
struct Owners {
  std::vector<unsigned char> User, Default;
};

bool OwnersOfThisUser(Owners& owners) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const auto take = [token](TOKEN_INFORMATION_CLASS what, std::vector<unsigned char>& into) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    into.resize(size);
    return size > 0 && GetTokenInformation(token, what, into.data(), size, &size) != 0;
  };
  const bool got = take(TokenUser, owners.User) && take(TokenOwner, owners.Default);
  CloseHandle(token);
  return got;
}

bool OwnedBy(const std::wstring& path, const Owners& owners) {
  DWORD size = 0;
  GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<unsigned char> descriptor(size);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), size,
                        &size) ||
      !GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr) {
    return false;
  }
  const PSID user = reinterpret_cast<const TOKEN_USER*>(owners.User.data())->User.Sid;
  const PSID fallback = reinterpret_cast<const TOKEN_OWNER*>(owners.Default.data())->Owner;
  return EqualSid(owner, user) || EqualSid(owner, fallback);
}

}  // namespace

namespace detail {

void HostSweepBeside(const std::string& hostPath) {
  // Where the set's mutex cannot be had, another run may be putting its set
  // in place, its earlier files kept under such names: nothing is taken.
  HostLock* lock = nullptr;
  std::string key;
  HostOpenLock(hostPath, lock, key);
  if (lock == nullptr) return;
  Owners owners;
  if (HostTryLock(*lock) == 0 && lock->Held && OwnersOfThisUser(owners)) {
    // The directory as the name gives it, up to its last separator or drive.
    const size_t cut = hostPath.find_last_of("\\/:");
    const std::wstring wideDir =
        ToWide(cut == std::string::npos ? std::string() : hostPath.substr(0, cut + 1));
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((wideDir + L".tvxcost.*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if ((entry.dwFileAttributes & kNotAFile) != 0 || !OfThePattern(entry.cFileName)) continue;
        const std::wstring path = wideDir + entry.cFileName;
        // A live run's lock makes the delete fail: the file stays.
        if (OwnedBy(path, owners)) DeleteFileW(path.c_str());
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
  }
  HostDropLock(lock);
}

}  // namespace detail

}  // namespace tvx::platform
