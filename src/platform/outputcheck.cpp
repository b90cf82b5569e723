// Files on every host: the check of the outputs before the scan, each by
// what it reaches, with the devices and FIFOs that it opens kept for their
// create; what standard output is.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/fileparts.h"

namespace tvx::platform {

namespace {

using detail::DirectoryOf;
using detail::EntryKind;
using detail::FileId;
using detail::ReachesStandardOutput;
using detail::StandardOutput;
using detail::StandardOutputNow;
using detail::StopOnFileAfter;
using detail::StopSaying;
using detail::Target;
using detail::WasRead;

// A usage error: the exit code of the command line's own faults.
constexpr int kUsageError = 1;

// The outputs checked so far, each by what it reaches: standard output, an
// existing file, or a new name in a directory.
struct Checked {
  enum class Reach { kStandard, kFile, kNew } Is = Reach::kFile;
  std::string Option;
  std::string Name;
  FileId Id;            // the file, or the directory of a new one
  std::string NewName;  // the new one's name, in the case that DOS ignores
};
std::vector<Checked> checked;

// The devices and FIFOs that the check opened, for the create of the same
// file: a FIFO opened twice would tell its reader of an end between.
struct Kept {
  FileId Id;
  HostFile* File = nullptr;
};
std::vector<Kept> kept;

}  // namespace

namespace detail {

void CloseKept() {
  for (Kept& k : kept) detail::HostDrop(k.File);
  kept.clear();
}

HostFile* TakeKept(const Target& target) {
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) {
    return target.Known && k.Id == target.Id && k.File != nullptr;
  });
  if (found == kept.end()) return nullptr;
  HostFile* const file = found->File;
  kept.erase(found);
  return file;
}

void ForgetChecked() {
  checked.clear();
  CloseKept();
}

std::string DirectoryOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
}

StandardOutput StandardOutputNow() {
  StandardOutput out;
  detail::HostStandardOutputIs(out);
  return out;
}

// Whether a name other than "-" leads to the file that standard output
// is, where that takes one output only.
bool ReachesStandardOutput(const std::string& name, const StandardOutput& standard) {
  if (name == "-" || standard.Shared || !standard.Known) return false;
  const HostName host = ResolveName(name);
  if (host.Result != 0) return false;
  bool found = false;
  FileId id;
  return detail::HostIdentity(host.Path, found, id) == 0 && found && id == standard.Id;
}

}  // namespace detail

namespace {

std::string FoldedName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  for (char& c : name) c = detail::AsciiLower(c);
  return name;
}

// Keeps an output for the checks of those after it; one that reaches the
// file of an earlier one ends the run as a usage error.
void KeepChecked(Checked out) {
  for (const Checked& earlier : checked) {
    if (earlier.Is != out.Is) continue;
    if (out.Is == Checked::Reach::kStandard) {
      Note(earlier.Option + " and " + out.Option +
           " both write to standard output: give one of them a file");
      Exit(kUsageError);
    }
    if (earlier.Id == out.Id && earlier.NewName == out.NewName) {
      Note(out.Option + " names the same file as " + earlier.Option + " (" + out.Name +
           "): give each output a file of its own");
      Exit(kUsageError);
    }
  }
  checked.push_back(std::move(out));
}

// What a checked output stops with: the option leads its line.
[[noreturn]] void StopChecked(const std::string& option, int result, const std::string& words) {
  StopSaying(result, option + ": " + words);
}

[[noreturn]] void StopCheckedOnFile(const std::string& option, int result,
                                    const std::string& what, const std::string& hostPath) {
  StopOnFileAfter(option + ": ", result, what, hostPath);
}

// A device or FIFO of the check, open: a character device that is no
// terminal takes any number of outputs.
bool TakesAny(const Target& target, const HostFile* file) {
  return target.Device && file != nullptr && !detail::HostIsTerminal(*file);
}

}  // namespace

bool IsStandardOutput(const std::string& name) {
  return name == "-" || ReachesStandardOutput(name, StandardOutputNow());
}

void CheckOutput(const std::string& option, const std::string& name, bool namesOnly) {
  Checked out;
  out.Option = option;
  out.Name = name;
  const StandardOutput standard = StandardOutputNow();
  if (name == "-" || ReachesStandardOutput(name, standard)) {
    // A device that takes any number of outputs, as >/dev/null does.
    if (standard.Shared) return;
    out.Is = Checked::Reach::kStandard;
    KeepChecked(std::move(out));
    if (!namesOnly && standard.Known && WasRead(standard.Id)) {
      StopChecked(option, kAccessDenied,
                  "standard output is a file this run reads: it is not written");
    }
    return;
  }
  // The report's own failures show where its console lines put them
  // (namesOnly): it takes part only in the comparison of the names.
  const HostName host = ResolveName(name);
  std::string refusal;
  if (host.Result > kFileNotFound && host.Result != kOutOfMemory &&
      detail::HostRefusesLink(host.Path, &refusal)) {
    if (namesOnly) return;
    StopChecked(option, kAccessDenied, refusal);
  }
  if (host.Result > kFileNotFound) {
    if (namesOnly) return;
    StopCheckedOnFile(option, host.Result, "cannot create", host.Path);
  }
  std::string path = host.Path;
  Target target;
  const int result = detail::HostTarget(path, target);
  if (!target.Refusal.empty() || result != 0 || target.Is == EntryKind::kDirectory) {
    if (namesOnly) return;
    if (!target.Refusal.empty()) {
      StopChecked(option, result != 0 ? result : kAccessDenied, target.Refusal);
    }
    if (result != 0) StopCheckedOnFile(option, result, "cannot create", path);
    StopChecked(option, kAccessDenied, "cannot create " + path + ": it is a directory");
  }
  const auto refuseInput = [&] {
    if (namesOnly || !target.Known) return;
    if (WasRead(target.Id)) {
      StopSaying(kAccessDenied,
                 option + " names " + name + ", a file this run reads: it is not written");
    }
    if (detail::WasNamedInput(target.Id)) {
      StopSaying(kAccessDenied, option + " names " + name +
                                    ", an input that the configuration names: it is not written");
    }
  };
  refuseInput();
  if (!namesOnly && target.Is == EntryKind::kRegular) {
    const int refused = detail::HostMayRewrite(path, target);
    if (refused != 0) StopCheckedOnFile(option, refused, "cannot replace", path);
    refuseInput();
  }
  if (target.Is == EntryKind::kOther) {
    // Opened now, without waiting for a reader, and kept for the create.
    // Of the report's own only a device is opened, to ask whether it is a
    // terminal; its failures show when it is made.
    HostFile* file = nullptr;
    Target opened = target;
    if (!namesOnly || target.Device) {
      const int failed = detail::HostCreateInPlace(path, opened, file);
      if (!namesOnly && !opened.Refusal.empty()) {
        StopChecked(option, failed != 0 ? failed : kAccessDenied, opened.Refusal);
      }
      if (!namesOnly && failed != 0) StopCheckedOnFile(option, failed, "cannot create", path);
      if (failed != 0) file = nullptr;
    }
    const bool takesAny = TakesAny(opened, file);
    if (!namesOnly && target.Known) {
      kept.push_back(Kept{target.Id, file});
    } else {
      detail::HostDrop(file);
    }
    if (takesAny) return;
  } else if (!namesOnly) {
    if (const int made = detail::HostProbeBeside(path); made != 0) {
      StopCheckedOnFile(option, made, "cannot make the temporary file beside", path);
    }
  }
  if (target.Is == EntryKind::kNone) {
    // A new name: one directory holds one file of it, in any case.
    bool found = false;
    if (detail::HostIdentity(DirectoryOf(path), found, out.Id) != 0 || !found) return;
    out.Is = Checked::Reach::kNew;
    out.NewName = FoldedName(path);
  } else {
    bool found = target.Known;
    out.Id = target.Id;
    if (!found && (detail::HostIdentity(path, found, out.Id) != 0 || !found)) return;
    out.Is = Checked::Reach::kFile;
  }
  KeepChecked(std::move(out));
}

}  // namespace tvx::platform
