// The times of the answers are the mailer's own, whatever TZ holds: the
// JSON document of the sample is the same under every zone but for the
// line that names TZ.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testutil.h"

namespace {

const std::string kSample = std::string(TVX_SOURCE_DIR) + "/examples/c";

TEST(TimeZones, LeaveEveryTimeOfTheDocumentAsLogged) {
  const tvxtest::TempDir dir;
  std::string first;
  for (const char* zone : {"", "EST05EDT", "CET-1", "Europe/Berlin"}) {
    tvxtest::RunSpec job;
    job.Args = {"-SALL", "--json=-", "-DF01.01.94", "-DT31.12.96"};
    job.Env = {{"TVXCOST_DRIVES", "C=" + kSample}, {"TVX", "C:\\TARVEX"},
               {"TVXTEST_TODAY", "1995-04-20"}};
    if (*zone != '\0') job.Env.emplace_back("TZ", zone);
    job.Cwd = dir.Path();
    const tvxtest::RunResult r = tvxtest::Run(job);
    ASSERT_EQ(r.ExitCode, 0) << zone << ": " << r.Errors;
    const std::string doc = std::regex_replace(r.Output, std::regex("\"tz\": [^,\n]*"), "\"tz\"");
    ASSERT_NE(doc.find("\"time\":\"1994-10-14T20:39:14\""), std::string::npos) << zone;
    ASSERT_NE(doc.find("\"under_way\": {"), std::string::npos) << zone;
    if (first.empty()) {
      first = doc;
    } else {
      EXPECT_EQ(doc, first) << zone;
    }
  }
}

}  // namespace
