// POSIX: where the links of a name lead, by the rule of protected symlinks.
// Every link on the way is judged: those of the directories and those that
// a link's text leads to as well as the name's own.
#include <pwd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/statfs.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform::posix {

namespace {

// As many links as the kernel follows for one name.
constexpr int kMaxLinks = 40;

std::string JoinPath(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  return dir.back() == '/' ? dir + part : dir + "/" + part;
}

// The directory above dir, which holds no links; "" is the working
// directory, so the walk needs no lookup outside the name.
std::string ParentPath(const std::string& dir) {
  if (dir == "/") return dir;
  const size_t slash = dir.rfind('/');
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  if (dir.empty() || last == "..") return JoinPath(dir, "..");
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : dir.substr(0, slash);
}

// Puts the components of path on the stack, the first on top.
void PushComponents(const std::string& path, std::vector<std::string>& pending) {
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start) pending.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// Whether dir lies on /proc, whose links lead to open files themselves.
// A directory that cannot be asked is taken for an ordinary one.
bool OnProcFs(const std::string& dir) {
#if defined(__linux__)
  struct statfs fs;
  int r;
  do {
    r = ::statfs(dir.empty() ? "." : dir.c_str(), &fs);
  } while (r != 0 && errno == EINTR);
  return r == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
  static_cast<void>(dir);
  return false;
#endif
}

bool MayFollow(const struct stat& link, const struct stat& dir) {
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// A name as the user knows it: whole, from the top.
std::string FullName(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::error_code failed;
  const std::string cwd = std::filesystem::current_path(failed).string();
  if (failed || cwd.empty()) return path;
  return path == "." ? cwd : JoinPath(cwd, path);
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int err = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err == 0 && found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
      return found->pw_name;
    }
    return std::to_string(uid);
  }
}

}  // namespace

LinkWalk FollowLinks(const std::string& hostPath) {
  LinkWalk walk;
  std::string dir = !hostPath.empty() && hostPath[0] == '/' ? "/" : "";
  std::vector<std::string> pending;
  PushComponents(hostPath, pending);
  auto fail = [&walk](int err) {
    walk.How = LinkWalk::kFailed;
    walk.Error = err;
    return walk;
  };
  int links = 0;
  bool known = false;  // walk.St is the state of dir
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "." || part == "..") {
      if (part == "..") dir = ParentPath(dir);
      known = false;
      continue;
    }
    const std::string here = JoinPath(dir, part);
    struct stat st;
    if (Lstat(here.c_str(), st) != 0) {
      if (errno != ENOENT || !pending.empty()) return fail(errno);
      walk.How = LinkWalk::kMissing;
      walk.Path = here;
      return walk;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat where;
      if (Stat(dir.empty() ? "." : dir.c_str(), where) != 0) return fail(errno);
      if (!MayFollow(st, where)) {
        walk.How = LinkWalk::kPlanted;
        walk.Path = here;
        walk.Dir = dir.empty() ? "." : dir;
        walk.St = st;
        return walk;
      }
      if (++links > kMaxLinks) return fail(ELOOP);
      std::string target;
      if (!ReadLink(here.c_str(), target)) return fail(errno);
      if (target.empty()) return fail(ENOENT);
      if (pending.empty() && target[0] != '/' && OnProcFs(dir)) {
        struct stat object;
        if (Stat(here.c_str(), object) == 0 && !S_ISDIR(object.st_mode)) {
          walk.Path = here;
          walk.St = object;
          walk.Followed = true;
          walk.Magic = true;
          return walk;
        }
      }
      if (target[0] == '/') dir = "/";
      PushComponents(target, pending);
      walk.Followed = true;
      known = false;
      continue;
    }
    if (!pending.empty() && !S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    dir = here;
    walk.St = st;
    known = true;
  }
  // A name that ends in "." or "..", or names the top, is a directory.
  if (!known && Lstat(dir.empty() ? "." : dir.c_str(), walk.St) != 0) {
    return fail(errno);
  }
  walk.Path = dir.empty() ? "." : dir;
  return walk;
}

std::string PlantedLinkWords(const LinkWalk& walk) {
  return FullName(walk.Path) + " is a symbolic link of user " + UserName(walk.St.st_uid) +
         " in the sticky directory " + FullName(walk.Dir) +
         " that others may write to: not followed";
}

}  // namespace tvx::platform::posix

namespace tvx::platform::detail {

std::string HostFullName(const std::string& hostPath) { return posix::FullName(hostPath); }

bool HostRefusesLink(const std::string& hostPath, std::string* refusal) {
  if (hostPath.empty()) return false;
  const posix::LinkWalk walk = posix::FollowLinks(hostPath);
  if (walk.How != posix::LinkWalk::kPlanted) return false;
  if (refusal != nullptr) *refusal = posix::PlantedLinkWords(walk);
  return true;
}

}  // namespace tvx::platform::detail
