// A configuration with its INCLUDE files through LoadMailerConfig.
//
// Input: a flags byte (bit 0: expand the cost log template), then the files,
// separated by byte 0x1E: the first is TARVEX.CFG, the ones after it 1.CFG to
// F.CFG in the working directory, where an "INCLUDE 1.CFG" line finds them.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "config/config.h"
#include "fuzz_common.h"
#include "support/text.h"

namespace {

constexpr char kSeparator = '\x1e';
constexpr size_t kFiles = 16;

std::string dir;
int startDir = -1;  // the fuzzer's own working directory, for its corpus

std::string IncludeName(size_t i) { return std::string(1, "0123456789ABCDEF"[i]) + ".CFG"; }

bool NoLowerCase(const std::string& text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z') return false;
  }
  return true;
}

void CheckConfig(const tvx::MailerConfig& c) {
  const std::string* paths[] = {
      &c.IncludeFile,    &c.Mailer,       &c.Outbound,    &c.Inbound,       &c.SecureInbound,
      &c.UnknownInbound, &c.FaxInbound,   &c.Netmail,     &c.RouteInfo,     &c.Semaphor,
      &c.DefTransDir,    &c.Nodelist,     &c.CostDatFile, &c.MailFlag,      &c.TranslatFile,
      &c.RequestCfg,     &c.RequestFooter, &c.FailedReqFooter, &c.NoRequestBanner,
      &c.ReqProcessor,   &c.LogFile,      &c.CostLogFile, &c.PktViewer,     &c.BbsViewer,
  };
  for (const std::string* p : paths) {
    TVX_FUZZ_CHECK(p->size() <= tvx::kMaxPath);
    TVX_FUZZ_CHECK(NoLowerCase(*p));
    TVX_FUZZ_CHECK(p->find(' ') == std::string::npos);
  }
  TVX_FUZZ_CHECK(c.MailExitExt.size() <= tvx::kMaxText && NoLowerCase(c.MailExitExt));
  TVX_FUZZ_CHECK(c.Sysop.size() <= tvx::kMaxPersonName);
  TVX_FUZZ_CHECK(c.Sysop == tvx::ProperCase(c.Sysop));
  // Values carry no blanks at their ends, unless the cut made one.
  TVX_FUZZ_CHECK(c.MailExitExt.empty() ||
                 (c.MailExitExt.front() != ' ' && c.MailExitExt.back() != ' '));
  TVX_FUZZ_CHECK(c.Sysop.empty() || (c.Sysop.front() != ' ' &&
                                     (c.Sysop.back() != ' ' || c.Sysop.size() == tvx::kMaxPersonName)));
  TVX_FUZZ_CHECK(c.AkaCount <= 40);
  for (size_t i = 0; i < c.AkaCount; ++i) {
    TVX_FUZZ_CHECK(!c.Akas[i].empty() && c.Akas[i].size() <= tvx::kMaxAkaText);
    TVX_FUZZ_CHECK(NoLowerCase(c.Akas[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = tvxfuzz::SetUp("config");
  startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (startDir < 0) std::abort();
  setenv("TVX", dir.c_str(), 1);
  unsetenv("TASK");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Started with the first input, when the fuzzer's own signal handlers are
  // in place: the platform then leaves them alone.
  static const bool started = [] {
    const char* argv[] = {"tvxcost"};
    tvx::platform::InitPlatform(1, argv);
    tvx::StartConfig(tvx::TaskNumberFromInputs());
    return true;
  }();
  static_cast<void>(started);
  tvxfuzz::Bytes in(data, size);
  const bool expand = (in.Byte() & 1) != 0;
  const std::vector<std::string> files = tvxfuzz::Split(in.Rest(), kSeparator, kFiles);
  // INCLUDE names without a directory are looked for in the working one.
  TVX_FUZZ_CHECK(chdir(dir.c_str()) == 0);
  for (size_t i = 1; i < kFiles; ++i) unlink(IncludeName(i).c_str());
  tvxfuzz::WriteBytes(dir + "/TARVEX.CFG", files[0]);
  for (size_t i = 1; i < files.size(); ++i) tvxfuzz::WriteBytes(IncludeName(i), files[i]);

  const int firstFree = tvxfuzz::LowestFreeFd();
  tvx::Config() = tvx::MailerConfig{};
  try {
    tvx::LoadMailerConfig(expand);
    CheckConfig(tvx::Config());
  } catch (const tvxfuzz::ExitCalled& e) {
    // 1: too many files or a loop; 2: a file that cannot be opened.
    TVX_FUZZ_CHECK(e.Code == 1 || e.Code == 2);
  }
  // Every file of the load is closed, also when a stop unwound the nesting.
  TVX_FUZZ_CHECK(tvxfuzz::LowestFreeFd() == firstFree);
  TVX_FUZZ_CHECK(fchdir(startDir) == 0);
  return 0;
}
