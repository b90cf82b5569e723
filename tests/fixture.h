// What the module tests share: the arguments of a run set as the program's
// start sets them, a test that starts with no TZ and no arguments and
// leaves the platform's hooks as it found them, and the console lines that
// differ from run to run.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace tvxtest {

// The arguments after argument 0.
void SetArgs(const std::vector<std::string>& args);

// TZ unset (offset 0) and no arguments at the start; at the end TZ unset
// again, and the thread count, the faults, the waits and the windows the
// run's own.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The banner's free memory and the closing memory line, whose numbers
// differ from host to host and with the thread count.
const std::regex& AvailableLine();
const std::regex& UsedLine();

}  // namespace tvxtest
