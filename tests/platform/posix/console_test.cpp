#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/internal.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;

TEST(ConsoleTest, Cp437BecomesUtf8AndValidUtf8PassesUnchanged) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xFE Reading", "\u25A0 Reading"},
      {"\xE2", "\u0393"},
      {"\xE2\x80", "\u0393\u00C7"},            // cut short: two CP437 characters
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\u00FC\u00DF" "e"},  // valid UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC3", "\u251C"},
      {"\xC0\x80", "\u2514\u00C7"},            // overlong: no UTF-8
      {"\xED\xA0\x80", "\u03C6\u00E1\u00C7"},  // surrogate: no UTF-8
      {"\x80\x9B\xB0\xDB\xFF", "\u00C7\u00A2\u2591\u2588\u00A0"},
      {std::string("a\0\t\x1b\x7f", 5), std::string("a\0\t\x1b\x7f", 5)},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(p::detail::Cp437ToUtf8(c.in), c.out) << c.in;
}

TEST(ConsoleTest, NumbersAreRightJustified) {
  struct Case {
    int32_t value;
    int width;
    std::string text;
  } cases[] = {
      {0, 0, "0"},         {-5, 4, "  -5"},     {123, 2, "123"},
      {42, 5, "   42"},    {7, -1, "7"},        {INT32_MIN, 0, "-2147483648"},
      {INT32_MAX, 12, "  2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(p::NumberToText(c.value, c.width), c.text);
}

TEST(ConsoleTest, OutputGoesStraightOutWithoutColoursOffATerminal) {
  const auto result = tvxtest::RunInChild([] {
    p::SetTextColor(3);
    p::ConsoleWrite("\xFE x");
    p::ConsoleWriteNumber(-5, 4);
    p::ConsoleWriteLine("y");
    p::ConsoleWriteLine();
    p::Exit(7);
  });
  EXPECT_EQ(result.ExitCode, 7);
  EXPECT_EQ(result.Output, "\u25A0 x  -5y\r\n\r\n");
}

// Runs fn with standard output on a pseudo-terminal; gives what arrived.
std::string OnTerminal(void (*fn)()) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "<no pty>";
  const std::string slaveName = ptsname(master);
  const auto result = tvxtest::RunInChild([&] {
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    dup2(slave, 1);
    fn();
  });
  std::string out;
  char buf[256];
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(master);
  return result.ExitCode == 0 ? out : "<exit " + std::to_string(result.ExitCode) + ">";
}

void ColourRun() {
  for (int c : {0, 1, 3, 6, 7, 8, 12, 14, 15}) p::SetTextColor(c);
  p::ConsoleWrite("a");
  p::Exit(0);
}

void NormalLast() {
  p::SetTextColor(3);
  p::SetTextColor(7);
  p::ConsoleWrite("a");
  p::Exit(0);
}

// Colour 7, the normal text, is the terminal's own default (a reset).
TEST(ConsoleTest, ColoursOnATerminalUnlessNoColorOrADumbOne) {
  unsetenv("NO_COLOR");
  setenv("TERM", "xterm", 1);
  EXPECT_EQ(OnTerminal(ColourRun),
            "\x1b[30m\x1b[34m\x1b[36m\x1b[33m\x1b[0m\x1b[90m\x1b[91m\x1b[93m\x1b[97ma\x1b[0m");
  // Back at the default colour, the end has nothing to put back.
  EXPECT_EQ(OnTerminal(NormalLast), "\x1b[36m\x1b[0ma");
  unsetenv("TERM");
  EXPECT_EQ(OnTerminal(NormalLast), "\x1b[36m\x1b[0ma");
  setenv("NO_COLOR", "", 1);
  EXPECT_EQ(OnTerminal(ColourRun).substr(0, 5), "\x1b[30m");
  setenv("NO_COLOR", "1", 1);
  EXPECT_EQ(OnTerminal(ColourRun), "a");
  unsetenv("NO_COLOR");
  setenv("TERM", "dumb", 1);
  EXPECT_EQ(OnTerminal(ColourRun), "a");
  setenv("TERM", "dumber", 1);
  EXPECT_EQ(OnTerminal(ColourRun).substr(0, 5), "\x1b[30m");
  unsetenv("TERM");
}

// Notes go to standard error alone, one line each, and standard output
// gets none of them.
TEST(ConsoleTest, NotesGoToStandardError) {
  const auto result = tvxtest::RunInChild([] {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) p::Exit(3);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[1]);
    p::ConsoleWriteLine("out");
    p::Note("C:\\NET\\COST3.LOG \xFE");
    p::Note("");
    close(2);
    char buffer[128];
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    // Passed on as they came: the console would show their line ends.
    if (n > 0 && write(1, buffer, static_cast<size_t>(n)) != n) p::Exit(4);
    p::ConsoleWriteLine();
    p::Exit(0);
  });
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, "out\r\ntvxcost: C:\\NET\\COST3.LOG \u25A0\ntvxcost: \n\r\n");
}

// Only the line ends that the program adds reach either stream as such:
// every control byte of the texts is shown as its character.
TEST(ConsoleTest, NeitherStreamGetsTheTextsControlBytes) {
  const auto result = tvxtest::RunInChild([] {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) p::Exit(3);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[1]);
    p::ConsoleWrite("1.\x1b[2J5\r\n");
    p::ConsoleWriteLine("\x1b]0;pwned\x07 \x7f\xC2\x9B");
    p::Note("C:\\\x1b[31mNET\n\x08");
    close(2);
    char buffer[128];
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0 && write(1, buffer, static_cast<size_t>(n)) != n) p::Exit(4);
    p::Exit(0);
  });
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output,
            "1.\u2190[2J5\u266A\u25D9\u2190]0;pwned\u2022 \u2302\u252C\u00A2\r\n"
            "tvxcost: C:\\\u2190[31mNET\u25D9\u25D8\n");
}

}  // namespace
