// Files on every host: what an open for reading decides, the files this
// run reads, and the stops about a file.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fileparts.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::FileId;
using detail::StopOnFileAfter;
using detail::WasRead;

// The files this run opened for reading, or is going to.
std::vector<FileId> filesRead;
// The files that the configuration or the command line names as inputs,
// whether or not this run reads them.
std::vector<FileId> namedInputs;

}  // namespace

namespace detail {

bool WasRead(const FileId& id) {
  return std::find(filesRead.begin(), filesRead.end(), id) != filesRead.end();
}

bool WasNamedInput(const FileId& id) {
  return std::find(namedInputs.begin(), namedInputs.end(), id) != namedInputs.end();
}

// A stop about a name with words of its own.
[[noreturn]] void StopSaying(int result, const std::string& words) {
  Note(words);
  Stop(result);
}

// The line of a stop about a file, after lead where it is not empty: what
// failed, where, and the system's words for why.
[[noreturn]] void StopOnFileAfter(const std::string& lead, int result, const std::string& what,
                                  const std::string& hostPath) {
  // The stop for memory needs no heap, and no words beyond its own line.
  if (result == kOutOfMemory) Stop(result);
  const std::string words = detail::HostLastReason();
  Note(lead + what + " " + ShownPath(hostPath) + (words.empty() ? std::string() : ": " + words));
  Stop(result);
}

}  // namespace detail

TextFile::~TextFile() { detail::HostDrop(Host); }

int OpenForReading(const std::string& name, TextFile& file) {
  const StageScope stage(Stage::Open);
  CloseFile(file);
  file.Name = name;
  file.Pos = 0;
  file.Len = 0;
  file.AtPhysicalEnd = false;
  file.SawCtrlZ = false;
  file.Endless = false;
  const HostName host = ResolveName(name);
  file.HostPath = host.Path;
  // Only the want of memory stops here: every other result is the caller's.
  if (host.Result == kOutOfMemory) Stop(kOutOfMemory);
  if (host.Result != 0) return host.Result;
  detail::Opened opened;
  const int result = detail::HostOpenForReading(host.Path, opened);
  file.Endless = opened.Endless;
  if (result == kOutOfMemory) Stop(kOutOfMemory);
  if (result != 0) return result;
  file.Host = opened.File;
  // A log that the mailer appends to while it is read is taken as it stood
  // at the open, so the scan comes to an end.
  file.Left = opened.Size;
  if (opened.Known) filesRead.push_back(opened.Id);
  if (file.Buffer.size() < detail::kReadBlock) file.Buffer.resize(detail::kReadBlock);
  return 0;
}

uint64_t FileSizeNow(const TextFile& file) {
  uint64_t size = 0;
  if (file.Host == nullptr || !detail::HostSizeNow(*file.Host, size)) return 0;
  return std::min(size, file.Left);
}

void CloseFile(TextFile& file) {
  detail::HostDrop(file.Host);
  file.Pos = 0;
  file.Len = 0;
}

bool IsReadThisRun(const std::string& name) {
  // A name that cannot be looked at must not pass for a new one; one that
  // leads through a link that the host does not follow is no input, since
  // the create refuses it (also where the host's own guard made the lookup
  // fail).
  const HostName host = ResolveName(name);
  if (host.Result > kPathNotFound) {
    if (host.Result != kOutOfMemory && detail::HostRefusesLink(host.Path, nullptr)) return false;
    StopOnFile(host.Result, "cannot look at", host.Path);
  }
  if (host.Result != 0) return false;
  bool found = false;
  FileId id;
  if (const int result = detail::HostIdentity(host.Path, found, id); result != 0) {
    StopOnFile(result, "cannot look at", host.Path);
  }
  return found && WasRead(id);
}

void PlanToRead(const std::string& name) {
  // What cannot be looked at now is the scan's to report.
  const HostName host = ResolveName(name);
  if (host.Result != 0) return;
  bool found = false;
  FileId id;
  if (detail::HostIdentity(host.Path, found, id) == 0 && found && !WasRead(id)) {
    filesRead.push_back(id);
  }
}

namespace {

// The files of the names, each by its identity, into ids: each directory
// looked up and listed once, the names matched in it as a lookup matches
// them.
void IdentifyAll(const std::vector<std::string>& names, std::vector<FileId>& ids) {
  // By the directory each lies in, as it is written: the names of -SALL
  // mostly share one.
  std::map<std::string, std::vector<std::string>> byDir;
  for (const std::string& name : names) {
    size_t cut = name.find_last_of("\\/");
    cut = cut == std::string::npos ? 0 : cut + 1;
    if (cut == 0 && name.size() >= 2 && name[1] == ':' && detail::IsAsciiLetter(name[0])) cut = 2;
    if (cut == name.size()) continue;
    byDir[name.substr(0, cut)].push_back(name.substr(cut));
  }
  for (auto& [dir, files] : byDir) {
    const HostName host = ResolveName(dir.empty() ? "." : dir);
    if (host.Result != 0) continue;
    std::vector<DirEntry> entries;
    if (ListDirectory(dir, "*", entries) != 0) continue;
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
    const auto same = [](const std::string& a, const std::string& b) {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (detail::AsciiLower(a[i]) != detail::AsciiLower(b[i])) return false;
      }
      return true;
    };
    std::string base = host.Path;
    // Both hosts take "/" between the directory and the name.
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    for (const std::string& file : files) {
      const DirEntry* match = nullptr;
      for (const DirEntry& entry : entries) {
        if (entry.Name == file) {
          match = &entry;
          break;
        }
        if (match == nullptr && same(entry.Name, file)) match = &entry;
      }
      if (match == nullptr || match->Directory) continue;
      bool found = false;
      FileId id;
      if (detail::HostIdentity(base + match->Name, found, id) == 0 && found &&
          std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
      }
    }
  }
}

// The id of a name, where it leads to an existing file.
bool IdOfName(const std::string& name, FileId& id) {
  const HostName host = ResolveName(name);
  if (host.Result != 0) return false;
  bool found = false;
  return detail::HostIdentity(host.Path, found, id) == 0 && found;
}

}  // namespace

void PlanToReadAll(const std::vector<std::string>& names) { IdentifyAll(names, filesRead); }

void NameAsInputs(const std::vector<std::string>& names) { IdentifyAll(names, namedInputs); }

bool IsNamedInput(const std::string& name) {
  FileId id;
  return IdOfName(name, id) && detail::WasNamedInput(id);
}

std::string FailureWords() { return detail::HostLastReason(); }

std::string ShownPath(const std::string& hostPath) { return detail::HostFullName(hostPath); }

void StopOnFile(int result, const std::string& what, const std::string& hostPath) {
  StopOnFileAfter(std::string(), result, what, hostPath);
}

void StopOnOutFile(int result, const std::string& what, const OutFile& file) {
  if (!file.Standard) StopOnFile(result, what, file.HostPath);
  if (result == kOutOfMemory) Stop(result);
  const std::string words = detail::HostLastReason();
  Note(what + " to standard output" + (words.empty() ? std::string() : ": " + words));
  Stop(result);
}

namespace detail {

void ForgetFilesRead() {
  filesRead.clear();
  namedInputs.clear();
  ForgetChecked();
}

}  // namespace detail

}  // namespace tvx::platform
