// A nodelist, or its directory, that the user may not read: without root's
// power to pass permission checks, in a child; and one on a drive that is
// not mapped.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "nodelist/nodelist.h"
#include "platform/startup.h"
#include "testutil.h"

namespace {

TEST(NodelistPermissionTest, AFileOrDirectoryThatMayNotBeReadGetsItsNote) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "NET/NODELIST.287", "Zone,2,Z,L,S,P,9600\r\n");
  tvxtest::WriteFile(dir / "CLOSED/NODELIST.287", "Zone,2,Z,L,S,P,9600\r\n");
  ASSERT_EQ(chmod((dir / "NET/NODELIST.287").c_str(), 0), 0);
  ASSERT_EQ(chmod((dir / "CLOSED").c_str(), 0311), 0);  // may be passed, not listed
  const auto run = tvxtest::RunInChild([&] {
    if (!tvxtest::DropPermissionOverride()) _exit(99);
    setenv("TVXCOST_DRIVES", ("C=" + dir.Path()).c_str(), 1);
    const char* argv[] = {"tvxcost"};
    tvx::platform::InitPlatform(1, argv);
    for (const char* name : {"C:\\NET", "C:\\CLOSED"}) {
      testing::internal::CaptureStderr();
      const tvx::Nodelist list = tvx::ReadConfiguredNodelist(name);
      std::printf("%zu %s", list.Count, testing::internal::GetCapturedStderr().c_str());
    }
  });
  chmod((dir / "CLOSED").c_str(), 0755);
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output,
            "0 tvxcost: cannot read the nodelist C:\\NET\\NODELIST.287 (on this host " +
                dir.Path() + "/NET/NODELIST.287): Permission denied; no system names are shown\n"
                "0 tvxcost: cannot list NODELIST C:\\CLOSED (on this host " + dir.Path() +
                "/CLOSED): Permission denied; no system names are shown\n");
}

// The platform names the drive once; the nodelist's note says what became
// of the list.
TEST(NodelistDriveTest, ANodelistOnADriveThatIsNotMappedIsNotFound) {
  const auto run = tvxtest::RunInChild([] {
    setenv("TVXCOST_DRIVES", "C=/srv/fido", 1);
    const char* argv[] = {"tvxcost"};
    tvx::platform::InitPlatform(1, argv);
    testing::internal::CaptureStderr();
    const tvx::Nodelist list = tvx::ReadConfiguredNodelist("D:\\NET\\NODELIST");
    std::printf("%zu %s", list.Count, testing::internal::GetCapturedStderr().c_str());
  });
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output,
            "0 tvxcost: D: is no drive here: TVXCOST_DRIVES holds \"C=/srv/fido\". Map it to a "
            "directory, such as TVXCOST_DRIVES='D=/srv/fido', or give the name as a path of this "
            "system\n"
            "tvxcost: NODELIST D:\\NET\\NODELIST was not found: its drive is not mapped; no "
            "system names are shown\n");
}

}  // namespace
