#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "platform/startup.h"
#include "fixture.h"
#include "testutil.h"

namespace {

// Turns every "_" into a blank, so a text passed through here cannot hold a real underscore.
// Expected texts need the same treatment as inputs.
std::string B(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

TEST(Text, NumberTexts) {
  EXPECT_EQ(tvx::IntToStr(0), "0");
  EXPECT_EQ(tvx::IntToStr(-17), "-17");
  EXPECT_EQ(tvx::IntToStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(tvx::IntToStr(INT32_MAX), "2147483647");
  struct Row {
    int32_t Value;
    uint8_t Width;
    const char* Text;
  };
  // Zeros go in front of the whole text, sign included, so -5 in width 4 is "00-5". Widths above
  // 12 count as 12: INT32_MIN has 11 characters and gets one zero even at width 255. A text wider
  // than its width is not cut.
  const Row rows[] = {
      {5, 4, "0005"},   {123, 2, "123"},  {5, 20, "000000000005"}, {-5, 4, "00-5"},
      {42, 0, "42"},    {-7, 1, "-7"},    {INT32_MIN, 255, "0-2147483648"},
      {0, 12, "000000000000"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tvx::IntToStrZero(row.Value, row.Width), row.Text)
        << row.Value << " width " << int{row.Width};
  }
  EXPECT_EQ(tvx::TwoDigits(0), "00");
  EXPECT_EQ(tvx::TwoDigits(7), "07");
  EXPECT_EQ(tvx::TwoDigits(42), "42");
  // Above 99 the first two digits are kept, not the last two.
  EXPECT_EQ(tvx::TwoDigits(123), "12");
  EXPECT_EQ(tvx::TwoDigits(65535), "65");
}

TEST(Text, BufferWritersMatchTheTextForms) {
  // The writers of the per-record paths give the same bytes as TwoDigits
  // and the platform's number text.
  const int32_t values[] = {0,      5,       9,        10,        99,         100,
                            999,    12345,   65535,    99999999,  100000000,  INT32_MAX,
                            -1,     -9,      -10,      -99999,    -1000000,   INT32_MIN};
  for (int32_t value : values) {
    for (int width : {0, 1, 3, 4, 8, 12}) {
      char buffer[32];
      char* end = tvx::PutNumber(buffer, value, width);
      // The length comes from the returned end pointer, so the test does not depend on a
      // terminating zero.
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(end - buffer)),
                tvx::platform::NumberToText(value, width))
          << value << " width " << width;
    }
  }
  // The counter is wider than the 16-bit argument; a uint16_t would wrap from 65535 to 0 and the
  // loop would never end.
  for (unsigned value = 0; value <= 65535; ++value) {
    // Just two bytes, with no room for a terminator or for a third digit of values above 99.
    char buffer[2];
    ASSERT_EQ(tvx::PutTwoDigits(buffer, static_cast<uint16_t>(value)), buffer + 2);
    ASSERT_EQ(std::string(buffer, 2), tvx::TwoDigits(static_cast<uint16_t>(value))) << value;
  }
}

TEST(Text, StrToInt) {
  struct Row {
    const char* Text;
    int16_t Value;
  };
  // Results keep the low 16 bits as a signed number: 70000 - 65536 is 4464, and 40000 - 65536 is
  // -25536. Text that can't be read gives -1, as does a number beyond 32 bits, so -1 alone does
  // not tell a failure from "-1" or "65535". Leading blanks are accepted, trailing ones are not.
  const Row rows[] = {
      {"", -1},       {"12A", -1},     {"70000", 4464}, {"40000", -25536}, {"-1", -1},
      {"65535", -1},  {"__12", 12},    {"12_", -1},     {"$7FFF", 32767},  {"-32768", -32768},
      {"2147483648", -1}, {"$FFFF8000", -32768},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tvx::StrToInt(B(row.Text)), row.Value) << '"' << row.Text << '"';
  }
}

TEST(Text, CaseAndTrimming) {
  // Only the ASCII letters change case; bytes above 127 pass through as they are.
  EXPECT_EQ(tvx::UpperCase("abz AZ 09 \x81\xe1"), "ABZ AZ 09 \x81\xe1");
  EXPECT_EQ(tvx::LowerCase("ABZ az 09 \x9a"), "abz az 09 \x9a");
  struct Row {
    const char* Text;
    const char* Proper;
  };
  // A letter after a break is capitalized and other letters are lowered, so "SMITH" becomes
  // "Smith". Digits break too, as "Abc1Def" shows.
  const Row rows[] = {
      {"JOHN_o'neil-SMITH", "John_O'Neil-Smith"},
      {"mac_donald\\hq", "Mac_Donald\\Hq"},
      {"abc1def", "Abc1Def"},
      {"a\tb", "A\tb"},                  // a tab is no word break
      {"_\x81x", "_\x81X"},              // nor is a letter above 127, which stays
      {"x@y[z", "X@Y[z"},                // "@" breaks, "[" does not
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tvx::ProperCase(B(row.Text)), B(row.Proper)) << row.Text;
  }
  EXPECT_EQ(tvx::TrimRight(B("A_B__")), B("A_B"));
  EXPECT_EQ(tvx::TrimRight(B("___")), "");
  EXPECT_EQ(tvx::TrimRight(B("A\t_")), "A\t");
  // Trailing blanks go before the backslash is added, and a text that is then empty stays empty
  // instead of becoming a root path.
  EXPECT_EQ(tvx::AddBackslash(B("C:\\NET__")), "C:\\NET\\");
  EXPECT_EQ(tvx::AddBackslash("C:"), "C:\\");
  EXPECT_EQ(tvx::AddBackslash("C:\\"), "C:\\");
  EXPECT_EQ(tvx::AddBackslash(""), "");
  EXPECT_EQ(tvx::AddBackslash(B("___")), "");
  const std::string full(255, 'D');
  // A text that already fills 255 characters has no room for the backslash and comes back without
  // it; one of 254 still gets it.
  EXPECT_EQ(tvx::AddBackslash(full), full);
  EXPECT_EQ(tvx::AddBackslash(full + "  "), full);
  EXPECT_EQ(tvx::AddBackslash(std::string(254, 'D')), std::string(254, 'D') + "\\");
  // Every text result is held in 255 characters.
  const std::string longer(300, 'a');
  EXPECT_EQ(tvx::UpperCase(longer), std::string(255, 'A'));
  EXPECT_EQ(tvx::ProperCase(longer).size(), 255u);
}

TEST(Text, FileExists) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "cost3.log", "x");
  // A directory counts as existing. Names match whatever their case, and a wildcard is enough if
  // some file fits it.
  EXPECT_TRUE(tvx::FileExists(dir.Path()));
  EXPECT_TRUE(tvx::FileExists(dir / "cost3.log"));
  EXPECT_TRUE(tvx::FileExists(dir / "COST3.LOG"));
  EXPECT_TRUE(tvx::FileExists(dir / "COST*.LOG"));
  EXPECT_FALSE(tvx::FileExists(dir / "cost4.log"));
  EXPECT_FALSE(tvx::FileExists(dir / "missing/cost3.log"));
  // Searched by its first 79 characters.
  const std::string prefix = dir.Path() + "/";
  // Makes the whole path exactly 79 characters long, which needs a temporary directory whose path
  // is shorter than that.
  const std::string name = std::string(79 - prefix.size(), 'n');
  tvxtest::WriteFile(prefix + name, "x");
  EXPECT_TRUE(tvx::FileExists(prefix + name + "tail"));
  // Also 79 characters, differing only in the last one, so it proves that the 79th character is
  // still compared.
  EXPECT_FALSE(tvx::FileExists(prefix + name.substr(1) + "m"));
}

using tvxtest::SetArgs;

class Params : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("TASK"); }
  void TearDown() override {
    unsetenv("TASK");
    SetArgs({});
    tvx::SetLongOptionsWithFile({});
  }
};

TEST_F(Params, ValueAndPresenceByPrefix) {
  SetArgs({"C:\\NET", "-lOut.Log", "-A2:240/1", "-a9:9/9", "-DEBUGGING", "-N", "/?",
           "-P" + std::string(300, 'p')});
  EXPECT_EQ(tvx::ParamValue("-L"), "Out.Log");  // case of the rest kept
  EXPECT_EQ(tvx::ParamValue("-A"), "2:240/1");  // the first use
  EXPECT_EQ(tvx::ParamUses("-A").size(), 2u);
  EXPECT_EQ(tvx::ParamUses("-A")[1].Value, "9:9/9");
  EXPECT_EQ(tvx::ParamValue("-N"), "");         // the prefix alone
  EXPECT_EQ(tvx::ParamValue("-DF"), "");        // none
  EXPECT_EQ(tvx::ParamValue("C:"), "\\NET");    // argument 1 is looked at too
  EXPECT_EQ(tvx::ParamValue("-P"), std::string(300, 'p'));  // whole
  EXPECT_TRUE(tvx::ParamPresent("-DEBUG"));
  EXPECT_TRUE(tvx::ParamPresent("-N"));
  EXPECT_TRUE(tvx::ParamPresent("/?"));
  EXPECT_FALSE(tvx::ParamPresent("-SALL"));
  EXPECT_FALSE(tvx::ParamPresent("-?"));
  EXPECT_FALSE(tvx::ParamPresent("-l"));  // the prefix is compared unchanged
}

// An option standing alone takes the next argument as its value, unless
// that is an option itself: one beginning with "-" but "-" alone, or "/?"
// or "/DEBUG". An attached value loses one "=" that begins it; "--" ends
// the options; a long option that takes a file takes the next argument,
// whatever it is.
TEST_F(Params, ValuesAfterABlankAnEqualsSignAndTheEnd) {
  using Role = tvx::ArgumentRole;
  struct Row {
    std::vector<std::string> Args;
    const char* Prefix;
    std::vector<std::string> Values;  // of every use, in order
  };
  const Row rows[] = {
      {{"-L", "r.txt"}, "-L", {"r.txt"}},
      {{"-L", "-"}, "-L", {"-"}},                    // standard output
      {{"-A", "-SALL"}, "-A", {""}},                 // -SALL is an option
      {{"-N", "/DEBUG"}, "-N", {""}},                // so is /DEBUG
      {{"-DF", "/srv/x"}, "-DF", {"/srv/x"}},        // a host path is none
      {{"-P", "--csv=x"}, "-P", {""}},               // nor is a long option
      {{"-L", "a.txt", "-L", "b.txt"}, "-L", {"a.txt", "b.txt"}},
      {{"-A=2:2454", "-L=r.txt", "-N=3"}, "-A", {"2:2454"}},
      {{"-L=r.txt"}, "-L", {"r.txt"}},
      {{"-L==r.txt"}, "-L", {"=r.txt"}},             // one "=" only
      {{"-L", "=r.txt"}, "-L", {"=r.txt"}},          // after a blank, as it stands
      {{"-Lr.txt", "--", "-Lx"}, "-L", {"r.txt"}},   // none after "--"
      {{"-L", "--", "x"}, "-L", {""}},
      {{"--csv", "-Lx", "-Ly"}, "-L", {"y"}},        // the CSV's file
      {{"--summary", "-Lx"}, "-L", {"x"}},           // takes one only after "="
      {{"-Lr.txt", "x.txt", "-A"}, "-A", {""}},      // the last argument
  };
  // The long options that take a file, as the driver names them.
  tvx::SetLongOptionsWithFile({"--csv"});
  for (const Row& row : rows) {
    SetArgs(row.Args);
    std::vector<std::string> values;
    for (const tvx::OptionUse& use : tvx::ParamUses(row.Prefix)) values.push_back(use.Value);
    EXPECT_EQ(values, row.Values) << row.Args[0] << " " << row.Prefix;
  }
  SetArgs({"-L", "r.txt", "x", "--csv", "-", "--", "-A"});
  const std::vector<Role> roles = tvx::ArgumentRoles();
  const std::vector<Role> expected = {Role::kOther,    Role::kOption, Role::kValue,
                                      Role::kOther,    Role::kLong,   Role::kLongFile,
                                      Role::kEnd,      Role::kAfterEnd, Role::kOther};
  EXPECT_EQ(roles, expected);
  for (const char* option : {"-x", "--help", "/?", "/debug", "--"}) {
    EXPECT_TRUE(tvx::IsOptionArgument(option)) << option;
  }
  for (const char* other : {"/srv", "r.txt", "/DEBUGGER/x", "", "-"}) {
    EXPECT_EQ(tvx::IsOptionArgument(other), std::string(other).starts_with("/DEBUG")) << other;
  }
}

TEST_F(Params, TaskNumberRule) {
  struct Row {
    const char* Text;
    uint8_t Task;
  };
  // An empty text leaves the task alone, an unreadable one sets 1, and a readable number is held
  // within 1 to 250. Eleven nines are too large to read, so they give 1 and not 250.
  const Row rows[] = {
      {"", 5},      {"__7", 7},  {"7_", 1},    {"$A", 10},  {"0", 1},    {"251", 250},
      {"300", 250}, {"-3", 1},   {"abc", 1},   {"250", 250}, {"1", 1},   {"99999999999", 1},
  };
  for (const Row& row : rows) {
    // Starting at 5 shows an untouched task apart from the fallback 1 and the upper limit 250.
    uint8_t task = 5;
    tvx::ApplyTaskNumberRule(task, B(row.Text));
    EXPECT_EQ(task, row.Task) << '"' << row.Text << '"';
  }
}

TEST_F(Params, TaskNumberFromTaskAndN) {
  struct Row {
    const char* Task;  // nullptr: unset
    std::vector<std::string> Args;
    uint8_t Result;
  };
  // TASK is applied first and -N after it. With TASK at 5, -N7 gives 7 and a bare -N keeps 5, but
  // the unreadable -nx gives 1 and does not fall back to 5.
  const Row rows[] = {
      {nullptr, {}, 1},
      {"5", {}, 5},
      {"5", {"-N7"}, 7},
      {"5", {"-nx"}, 1},
      {"5", {"-N"}, 5},
      {"  12", {}, 12},
      {"12 ", {}, 1},
      {nullptr, {"-N300"}, 250},
      {"0", {"-L1"}, 1},
  };
  for (const Row& row : rows) {
    // The variable has to be removed here, since the previous row may have set it and setenv can't
    // take a null value.
    if (row.Task == nullptr) {
      unsetenv("TASK");
    } else {
      setenv("TASK", row.Task, 1);
    }
    SetArgs(row.Args);
    EXPECT_EQ(tvx::TaskNumberFromInputs(), row.Result) << (row.Task ? row.Task : "(unset)");
  }
}

}  // namespace
