/*
 * Gives the module tests a known start and end: SetUp starts the platform afresh with the
 * program's name as its only argument, and TearDown undoes the thread count, hooks and window
 * sizes that a test may have set, so the next one does not inherit them.
 */
#include "fixture.h"

#include <stdlib.h>

#include "platform/startup.h"
#include "platform/testing.h"

namespace tvxtest {

void SetArgs(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"tvxcost"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  tvx::platform::InitPlatform(static_cast<int>(argv.size()), argv.data());
}

void ModuleTest::SetUp() {
  unsetenv("TZ");
  SetArgs({});
}

void ModuleTest::TearDown() {
  unsetenv("TZ");
  tvx::platform::SetThreadCount(0);
  tvx::platform::SetFaultHook(nullptr);
  tvx::platform::SetWaitHook(nullptr);
  tvx::platform::SetWindowTuning({0, 0});
}

const std::regex& AvailableLine() {
  static const std::regex line("\xE2\x96\xA0 [0-9]+K Memory Available");
  return line;
}

const std::regex& UsedLine() {
  static const std::regex line("\xE2\x96\xA0 Used -?[0-9]+ bytes, -?[0-9]+ bytes memory remaining");
  return line;
}

}  // namespace tvxtest
