#include "config/config.h"

#include <cstddef>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/startup.h"
#include "support/text.h"
#include "support/words.h"

namespace tvx {

namespace {

constexpr int kMaxIncludes = 12;
// The run's exit codes for a configuration that is missing and for an
// include structure that is broken.
constexpr int kExitMissing = 2;
constexpr int kExitBroken = 1;
constexpr size_t kAkaEntries = sizeof(MailerConfig::Akas) / sizeof(MailerConfig::Akas[0]);

MailerConfig gConfig;
uint8_t gTaskNumber = 1;
// The upper-cased names of every file whose reading has begun in this load;
// never decreased within a load, so a loop is caught however it closes.
std::string gIncludeNames[kMaxIncludes];
uint16_t gIncludeCount = 0;

struct PathKeyword {
  const char* Keyword;
  std::string MailerConfig::* Field;
};

// The keywords whose value is word 2, cut to a configured path's length.
// INCLUDE is here too: its value is stored before the file is read.
constexpr PathKeyword kPathKeywords[] = {
    {"INCLUDE", &MailerConfig::IncludeFile},
    {"MAILER", &MailerConfig::Mailer},
    {"OUTBOUND", &MailerConfig::Outbound},
    {"INBOUND", &MailerConfig::Inbound},
    {"SECUREINBOUND", &MailerConfig::SecureInbound},
    {"UNKNOWNINBOUND", &MailerConfig::UnknownInbound},
    {"FAXINBOUND", &MailerConfig::FaxInbound},
    {"NETMAIL", &MailerConfig::Netmail},
    {"ROUTEINFO", &MailerConfig::RouteInfo},
    {"SEMAPHOR", &MailerConfig::Semaphor},
    {"DEFTRANSDIR", &MailerConfig::DefTransDir},
    {"NODELIST", &MailerConfig::Nodelist},
    {"COSTDATFILE", &MailerConfig::CostDatFile},
    {"MAILFLAG", &MailerConfig::MailFlag},
    {"TRANSLATFILE", &MailerConfig::TranslatFile},
    {"REQUESTCFG", &MailerConfig::RequestCfg},
    {"REQUESTFOOTER", &MailerConfig::RequestFooter},
    {"FAILEDREQFOOTER", &MailerConfig::FailedReqFooter},
    {"NOREQUESTBANNER", &MailerConfig::NoRequestBanner},
    {"REQPROCESSOR", &MailerConfig::ReqProcessor},
    {"LOGFILE", &MailerConfig::LogFile},
    {"COSTLOGFILE", &MailerConfig::CostLogFile},
    {"PKTVIEWER", &MailerConfig::PktViewer},
    {"BBSVIEWER", &MailerConfig::BbsViewer},
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

[[noreturn]] void Fail(const std::string& message, int code) {
  platform::ConsoleWriteLine(message);
  platform::Exit(code);
}

// Applies one upper-cased line; gives true when it was an INCLUDE line, whose
// name is then in IncludeFile, and uncut in includeName.
bool ApplyLine(const std::string& line, std::string& includeName) {
  WordSpans words;
  const int n = SplitWords(line, words);
  if (n < 2 || words.Word[0] == ";") return false;
  const std::string_view key = words.Word[0];
  const std::string_view value = words.Word[1];
  MailerConfig& c = gConfig;

  for (const PathKeyword& k : kPathKeywords) {
    if (key == k.Keyword) {
      c.*k.Field = Cut(value, kMaxPath);
      if (k.Field == &MailerConfig::CostLogFile) {
        NoteCutName(value, kMaxPath, "is the cost log's name from now on");
      }
      if (k.Field != &MailerConfig::IncludeFile) return false;
      includeName.assign(value);
      return true;
    }
  }
  if (key == "COMPORT") {
    c.ComPort = static_cast<uint8_t>(StrToInt(value) & 0xFF);
  } else if (key == "SYSOP") {
    c.Sysop = Cut(ExtractWords(2, static_cast<uint8_t>(n - 1), line), kMaxPersonName);
  } else if (key == "MAILEXITEXT") {
    c.MailExitExt = Cut(ExtractWords(2, static_cast<uint8_t>(n - 1), line), kMaxText);
  } else if (key == "AKA") {
    // The table is full after 40 entries; further AKA lines are dropped.
    if (c.AkaCount < kAkaEntries) {
      c.Akas[c.AkaCount] = Cut(value, kMaxAkaText);
      ++c.AkaCount;
    }
  }
  return false;
}

}  // namespace

MailerConfig& Config() { return gConfig; }

void StartConfig(uint8_t task) { gTaskNumber = task; }

std::string ProgramHomeDir(const std::string& programPath) {
  std::string dir = platform::PathSplit(Cut(programPath, kMaxArgName)).Dir;
  // A host path ends its directory part in "/"; either separator goes, so
  // that AddBackslash can put one back. The root alone stays: an empty
  // directory would mean the current one.
  if (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
  return Cut(dir, kMaxArgName);
}

std::string MailerHomeDir() {
  const std::string home = Cut(platform::GetEnv("TVX"), kMaxPath);
  if (!home.empty()) return home;
  if (platform::DosVersion().Major < 3) {
    return ProgramHomeDir(platform::PathSearch("TARVEX.EXE", platform::GetEnv("PATH")));
  }
  return ProgramHomeDir(platform::ArgStr(0));
}

std::string TaskFileName(const std::string& base, const std::string& ext) {
  const std::string extension = Cut(ext, kMaxExtension);
  std::string name = Cut(base + IntToStr(gTaskNumber) + "." + extension, kMaxText);
  if (FileExists(name)) return name;
  name = Cut(base + "." + extension, kMaxText);
  if (FileExists(name)) return name;
  return std::string();
}

namespace {

// Where the configuration was looked for, in plain words, when it was not
// found there.
void NoteConfigNotFound(const std::string& dir, bool fromArgument) {
  const std::string base = AddBackslash(dir) + "TARVEX";
  const std::string own = "TARVEX" + IntToStr(gTaskNumber) + ".CFG";
  std::string where = "the current directory";
  if (!dir.empty()) {
    where = dir;
    const platform::HostName host = platform::ResolveName(dir);
    // A host path that is the name itself is said once.
    if (!host.Path.empty() && !(host.Result == 0 && host.Path == dir)) {
      const char* state = host.Result != 0                 ? ", which does not exist)"
                          : platform::IsDirectoryName(dir) ? ")"
                                                           : ", which is no directory)";
      where += " (on this host " + host.Path + state;
    }
  }
  const std::string tvx = platform::GetEnv("TVX");
  const std::string drives = platform::GetEnv("TVXCOST_DRIVES");
  const std::string source =
      fromArgument ? std::string("the first argument names the directory")
      : tvx.empty() ? std::string("TVX is not set, so the directory is the program's own")
                    : "TVX holds \"" + tvx + "\"";
  platform::Note("found neither " + own + " nor TARVEX.CFG in " + where + "; " + source +
                 ", TVXCOST_DRIVES " +
                 (drives.empty() ? std::string("is not set") : "holds \"" + drives + "\"") +
                 ": set TVX to the mailer's directory, with TVXCOST_DRIVES for a DOS one (as "
                 "TVXCOST_DRIVES=C=/srv/fido/c TVX='C:\\TARVEX'), or give the directory as the "
                 "first argument");
  if (!fromArgument) NoteCutName(tvx, kMaxPath, "holds neither file");
  NoteCutName(base + IntToStr(gTaskNumber) + ".CFG", kMaxArgName, "was not found");
}

// Whether a name is taken from the working directory: no drive, and not
// from the top.
bool IsRelativeName(const std::string& name) {
  const bool drive = name.size() >= 2 && name[1] == ':';
  return !drive && !name.empty() && name[0] != '\\' && name[0] != '/';
}

// Opens a configuration file. An include of a relative name that the working
// directory does not have is looked for beside the main file too, as the
// mailer finds it; when neither has it, the note names both places.
int OpenConfigFile(const std::string& name, bool include, platform::TextFile& file) {
  int result = platform::OpenForReading(name, file);
  if (result == 0) return 0;
  const auto missing = [](int r) {
    return r == platform::kFileNotFound || r == platform::kPathNotFound;
  };
  const std::string where = platform::ShownPath(file.HostPath);
  const std::string words = platform::FailureWords();
  if (include && missing(result) && IsRelativeName(name)) {
    const std::string beside = Cut(platform::PathSplit(gIncludeNames[0]).Dir + name, kMaxPath);
    const int second = platform::OpenForReading(beside, file);
    if (second == 0) return 0;
    if (missing(second)) {
      platform::Note("INCLUDE " + name + " was found neither in the working directory (" + where +
                     ") nor beside " + gIncludeNames[0] + " (" +
                     platform::ShownPath(file.HostPath) + ")");
      return result;
    }
    result = second;
  }
  if (!file.HostPath.empty()) {
    platform::Note("cannot open " + where + (words.empty() ? std::string() : ": " + words));
  }
  return result;
}

}  // namespace

std::string LocateConfigFile() {
  const std::string first = platform::ArgStr(1);
  std::string dir = UpperCase(first);
  // A first argument beginning with "/" that is no option but a directory
  // is an absolute host path, not an option.
  const bool fromArgument = !dir.empty() && dir[0] != '-' &&
                            (dir[0] != '/' ||
                             (!IsOptionArgument(first) && platform::IsDirectoryName(first)));
  if (!fromArgument) dir = MailerHomeDir();
  const std::string name = TaskFileName(AddBackslash(dir) + "TARVEX", "CFG");
  if (name.empty()) {
    NoteConfigNotFound(dir, fromArgument);
    Fail("\xFE Could not find TARVEX.CFG !", kExitMissing);
  }
  return name;
}

std::string ConfigFileName() { return gIncludeNames[0]; }

void ReadConfigFile(const std::string& fileName) {
  const std::string name = Cut(fileName, kMaxPath);

  ++gIncludeCount;
  if (gIncludeCount > kMaxIncludes) {
    Fail("! Sorry, you can only include max. " + IntToStr(kMaxIncludes) + " Files", kExitBroken);
  }
  const int entry = gIncludeCount - 1;
  gIncludeNames[entry] = UpperCase(name);
  // The first included file is not compared with the main file: a main file
  // that includes itself is caught on its second INCLUDE.
  if (gIncludeCount > 2) {
    for (int i = 0; i < entry; ++i) {
      if (gIncludeNames[i] == gIncludeNames[entry]) {
        platform::ConsoleWriteLine("! Error, Duplicate Includefile, possibel endless Loop detectet");
        Fail("! Check Include command in file " + name, kExitBroken);
      }
    }
  }

  platform::TextFile file;
  const int result = OpenConfigFile(name, entry > 0, file);
  if (result != 0) {
    const bool missing = result == platform::kFileNotFound || result == platform::kPathNotFound;
    NoteCutName(fileName, kMaxPath, missing ? "was not found" : "was not read");
    Fail("! Disk Error #" + IntToStr(result) + " by File " + name, kExitMissing);
  }
  std::string line;
  std::string includeName;
  while (platform::ReadLine(file, line)) {
    if (ApplyLine(UpperCase(line), includeName)) {
      // Depth is bounded by the file limit above.
      ReadConfigFile(includeName);
    }
  }
  platform::CloseFile(file);
}

void LoadMailerConfig(bool expandCostLog) {
  const std::string name = LocateConfigFile();
  gIncludeCount = 0;
  gConfig.AkaCount = 0;
  ReadConfigFile(name);

  MailerConfig& c = gConfig;
  if (expandCostLog) {
    c.CostLogFile = Cut(ExpandPathTemplate(c.CostLogFile, gTaskNumber), kMaxPath);
  }
  c.CostDatFile = Cut(ExpandPathTemplate(c.CostDatFile, gTaskNumber), kMaxPath);
  c.LogFile = Cut(ExpandPathTemplate(c.LogFile, gTaskNumber), kMaxPath);
  c.Sysop = Cut(ProperCase(c.Sysop), kMaxPersonName);
}

namespace {

// Replaces the first placeholder (searched without regard to case) by the
// number, or just removes it when the number is 0.
void ReplacePlaceholder(std::string& path, const char* placeholder, uint8_t number) {
  const size_t at = UpperCase(path).find(placeholder);
  if (at == std::string::npos) return;
  path.erase(at, 2);
  if (number != 0) path.insert(at, IntToStr(number));
  path = Cut(path, kMaxText);
}

}  // namespace

std::string ExpandPathTemplate(const std::string& pathTemplate, uint8_t task) {
  std::string path = Cut(pathTemplate, kMaxText);
  ReplacePlaceholder(path, "$P", gConfig.ComPort);
  ReplacePlaceholder(path, "$T", task);
  return Cut(path, kMaxText);
}

}  // namespace tvx
