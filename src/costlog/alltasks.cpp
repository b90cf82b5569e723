#include "costlog/alltasks.h"

#include <map>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/startup.h"
#include "support/text.h"

namespace tvx {

namespace {

// Whether the directory that a log's name lies in is there (a name without
// one lies in the working directory); each directory is looked at once, as
// the names of the tasks mostly share one.
bool DirectoryExists(const std::string& name, std::map<std::string, bool>& known) {
  const std::string dir = platform::PathSplit(name).Dir;
  if (dir.empty()) return true;
  const auto [at, fresh] = known.try_emplace(dir, false);
  if (fresh) at->second = platform::IsDirectoryName(dir);
  return at->second;
}

}  // namespace

std::vector<std::string> AllTaskLogNames(const std::string& givenTemplate,
                                         TemplateExpander expand) {
  const std::string costTemplate = Cut(givenTemplate, kMaxArgName);
  // The mailer's names have at most 8 characters: a "T$" near the end of the
  // name part leaves no room for a two-digit task.
  const platform::PathParts parts = platform::PathSplit(costTemplate);
  const size_t found = parts.Name.find("T$");
  const size_t p = found == std::string::npos ? 0 : found + 1;
  std::vector<std::string> names;
  for (int t = 0; t <= 99; ++t) {
    const size_t digits = t < 10 ? 1 : 2;
    if (p != 0 && digits + p > 8) break;
    names.push_back(expand(costTemplate, static_cast<uint8_t>(t)));
  }
  return names;
}

std::vector<LogFigures> ScanAllTasks(const std::string& givenTemplate, TemplateExpander expand,
                  const ScanFilter& filter, CostTree& tree) {
  const std::string costTemplate = Cut(givenTemplate, kMaxArgName);
  const std::vector<std::string> names = AllTaskLogNames(givenTemplate, expand);
  std::vector<LogFigures> logs;
  // The logs' records are placed when all are read, merged by time.
  CostRuns runs;
  size_t withoutDirectory = 0;
  std::map<std::string, bool> directories;
  {
    // The tasks' names share their directories: each is looked into once.
    struct SharedLookups {
      SharedLookups() { platform::ShareDirectoryLookups(true); }
      ~SharedLookups() { platform::ShareDirectoryLookups(false); }
    } shared;
    for (size_t t = 0; t < names.size(); ++t) {
      if (FileExists(names[t])) {
        logs.push_back(ScanCostLog(names[t], static_cast<uint8_t>(t), filter, tree, &runs));
      } else if (!DirectoryExists(names[t], directories)) {
        ++withoutDirectory;
      }
    }
  }
  if (names.size() <= 99) {
    platform::ConsoleWriteLine("! Costfile Name has more than 8 Characters (" +
                               expand(costTemplate, static_cast<uint8_t>(names.size())) + ")");
  }
  // A template whose directory no task finds reads nothing at all: a run
  // that names a wrong place fails rather than report no calls.
  if (!names.empty() && withoutDirectory == names.size()) {
    const std::string first = expand(costTemplate, 1);
    const std::string dir = platform::PathSplit(first).Dir;
    const platform::HostName host = platform::ResolveName(dir);
    platform::Note("-SALL finds the directory of no task's cost log: the template " +
                   costTemplate + " names for task 1 " + first +
                   (host.Path.empty() ? std::string(", on a drive mapped to no host directory")
                                      : ", whose directory " + platform::ShownPath(host.Path) +
                                            " does not exist"));
    platform::Stop(platform::kPathNotFound);
  }
  InsertRuns(runs, tree);
  if (logs.empty()) {
    const std::string first = expand(costTemplate, 1);
    const platform::HostName host = platform::ResolveName(first);
    platform::Note("-SALL found no cost log for any task; for task 1 the name is " + first +
                   (host.Path.empty() ? std::string() : " (on this host " + host.Path + ")"));
    NoteCutName(first, kMaxArgName, "was not found");
  }
  return logs;
}

}  // namespace tvx
