// The golden cases of tests/golden: each directory holds an installation,
// the arguments and the environment of one run of the built program, and
// the console, standard error, exit code and files that the run must give.
// tests/golden/README.md describes the format, the placeholders and the
// parts of the console that are masked because they vary from run to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "fixture.h"
#include "testutil.h"

namespace {

// The day every case runs on, as the program reads today.
constexpr char kToday[] = "2027-01-05";

namespace fs = std::filesystem;
using tvxtest::RunResult;
using tvxtest::RunSpec;

const std::string kCases = std::string(TVX_SOURCE_DIR) + "/tests/golden";

// The case directories by name, in order; none where there is no such
// directory, which the test of the list below reports.
std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(kCases, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory()) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The lines of a text file, each ended by LF (a last one without it too).
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The console with what varies from run to run masked, line by line (the
// console's lines end in CR LF, the plain words' in LF; a rest without a
// line end is kept as it is). Standard error holds the console's lines
// when an output takes standard output.
std::string Masked(const std::string& console) {
  const std::string box = "\xE2\x96\xA0 ";
  const std::string running = box + "Running under ";
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t lf = console.find('\n', start);
    if (lf == std::string::npos) return out + console.substr(start);
    const bool crlf = lf > start && console[lf - 1] == '\r';
    const size_t end = crlf ? lf - 1 : lf;
    std::string line = console.substr(start, end - start);
    if (line.compare(0, running.size(), running) == 0 && line.size() > running.size() &&
        line.size() <= running.size() + 40) {
      line = running + "@HOST@";
    } else if (std::regex_match(line, tvxtest::AvailableLine())) {
      line = box + "@N@K Memory Available";
    } else if (std::regex_match(line, tvxtest::UsedLine())) {
      line = box + "Used @N@ bytes, @N@ bytes memory remaining";
    }
    out += line + (crlf ? "\r\n" : "\n");
    start = lf + 1;
  }
}

// One entry of the run directory: a directory, or a file and its bytes.
struct Entry {
  bool Directory = false;
  std::string Bytes;
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

Tree Take(const std::string& top) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    const std::string rel = e.path().lexically_relative(top).generic_string();
    tree[rel] = e.is_directory() ? Entry{true, ""}
                                 : Entry{false, tvxtest::ReadFile(e.path().string())};
  }
  return tree;
}

class Case : public ::testing::TestWithParam<std::string> {
 protected:
  std::string Dir() const { return kCases + "/" + GetParam(); }

  // An expected file of this side: under Wine the one with ".wine" before
  // its extension where the case has one.
  std::string Expected(const std::string& name) const {
    if (tvxtest::UnderWine()) {
      const size_t dot = name.find('.');
      const std::string wine = dot == std::string::npos
                                   ? name + ".wine"
                                   : name.substr(0, dot) + ".wine" + name.substr(dot);
      if (fs::exists(Dir() + "/expected/" + wine)) return Dir() + "/expected/" + wine;
    }
    return Dir() + "/expected/" + name;
  }

  // The run directory as a Windows program names it from the top: under
  // Wine, the host's root is drive Z:.
  std::string WindowsTop() const { return "Z:" + ReplaceAll(top_.Path(), "/", "\\"); }

  // A text of the case with its placeholders filled in.
  std::string Filled(const std::string& text) const {
    return ReplaceAll(ReplaceAll(ReplaceAll(text, "@TOPW@", WindowsTop()), "@TOP@", top_.Path()),
                      "@VERSION@", TVX_VERSION);
  }

  // An expected file with its placeholders filled in, in the form the
  // file's format writes them: a JSON file escapes the backslashes.
  std::string FilledFile(const std::string& rel, const std::string& bytes) const {
    if (!IsJson(rel)) return Filled(bytes);
    return ReplaceAll(ReplaceAll(ReplaceAll(bytes, "@TOPW@", JsonEscaped(WindowsTop())), "@TOP@",
                                 JsonEscaped(top_.Path())),
                      "@VERSION@", TVX_VERSION);
  }

  // A made file's bytes with the placeholders put back.
  std::string Unfilled(const std::string& rel, const std::string& bytes) const {
    const bool json = IsJson(rel);
    const auto form = [json](const std::string& text) { return json ? JsonEscaped(text) : text; };
    return ReplaceAll(ReplaceAll(ReplaceAll(bytes, form(WindowsTop()), "@TOPW@"),
                                 form(top_.Path()), "@TOP@"),
                      std::string("tvxcost ") + TVX_VERSION, "tvxcost @VERSION@");
  }

  static bool IsJson(const std::string& rel) { return rel.ends_with(".json"); }
  static std::string JsonEscaped(const std::string& text) { return ReplaceAll(text, "\\", "\\\\"); }

  // The installation: install/ as it is (a .gitkeep only keeps its
  // directory), then what generate.sh makes.
  void Install() const {
    const std::string install = Dir() + "/install";
    if (fs::exists(install)) {
      for (const auto& e : fs::recursive_directory_iterator(install)) {
        const std::string to = top_ / e.path().lexically_relative(install).generic_string();
        if (e.is_directory()) {
          tvxtest::MakeDirs(to);
        } else if (e.path().filename() != ".gitkeep") {
          tvxtest::WriteFile(to, tvxtest::ReadFile(e.path().string()));
        }
      }
    }
    if (fs::exists(Dir() + "/generate.sh")) {
      RunSpec gen;
      gen.Program = "/bin/sh";
      gen.Args = {Dir() + "/generate.sh"};
      gen.Cwd = top_.Path();
      const RunResult r = tvxtest::Run(gen);
      ASSERT_EQ(r.ExitCode, 0) << "generate.sh: " << r.Errors;
    }
  }

  RunSpec Job() const {
    RunSpec job;
    job.Cwd = top_.Path();
    for (const std::string& arg : LinesOf(tvxtest::ReadFile(Dir() + "/args"))) {
      job.Args.push_back(Filled(arg));
    }
    // The answers name today's date: a case runs on one day, whenever it
    // runs, unless its env names another.
    job.Env.emplace_back("TVXTEST_TODAY", kToday);
    for (const std::string& line : LinesOf(tvxtest::ReadFile(Dir() + "/env"))) {
      const size_t eq = line.find('=');
      EXPECT_NE(eq, std::string::npos) << "env: " << line;
      if (eq != std::string::npos) {
        job.Env.emplace_back(line.substr(0, eq), Filled(line.substr(eq + 1)));
      }
    }
    return job;
  }

  // What the run gave, as the case's expected files: for a case whose
  // outputs change on purpose (TVXTEST_GOLDEN_WRITE=1). The diff shows them.
  // Under Wine only what differs from the other side's is written, as the
  // ".wine" files.
  void WriteExpected(const RunResult& r, const Tree& before, const Tree& after) const {
    const std::string expected = Dir() + "/expected";
    const auto placeholders = [this](const std::string& text) {
      const std::string version = TVX_VERSION;
      return ReplaceAll(ReplaceAll(ReplaceAll(ReplaceAll(text, WindowsTop(), "@TOPW@"),
                                              top_.Path(), "@TOP@"),
                                   "Cost-Calculator v" + version, "Cost-Calculator v@VERSION@"),
                        "tvxcost " + version + "\r\n", "tvxcost @VERSION@\r\n");
    };
    const auto put = [&](const std::string& name, const std::string& bytes) {
      if (!tvxtest::UnderWine()) {
        tvxtest::WriteFile(expected + "/" + name, bytes);
        return;
      }
      const size_t dot = name.find('.');
      const std::string wine = expected + "/" +
                               (dot == std::string::npos ? name + ".wine"
                                                         : name.substr(0, dot) + ".wine" +
                                                               name.substr(dot));
      if (tvxtest::ReadFile(expected + "/" + name) == bytes) {
        fs::remove(wine);
      } else {
        tvxtest::WriteFile(wine, bytes);
      }
    };
    put("exit", std::to_string(r.ExitCode) + "\n");
    put("console.txt", placeholders(Masked(r.Output)));
    put("stderr.txt", placeholders(Masked(r.Errors)));
    // The files are written anew, but for the Wine side's own copies.
    if (!tvxtest::UnderWine() && fs::exists(expected + "/files")) {
      std::vector<fs::path> stale;
      for (const auto& e : fs::recursive_directory_iterator(expected + "/files")) {
        const std::string rel = e.path().lexically_relative(expected + "/files").generic_string();
        if (!e.is_directory() && !IsWineName(rel)) stale.push_back(e.path());
      }
      for (const fs::path& file : stale) fs::remove(file);
    }
    for (const auto& [rel, entry] : after) {
      const auto was = before.find(rel);
      if (entry.Directory || (was != before.end() && was->second == entry)) continue;
      const std::string bytes = Unfilled(rel, entry.Bytes);
      if (!tvxtest::UnderWine()) {
        tvxtest::WriteFile(expected + "/files/" + rel, bytes);
      } else if (tvxtest::ReadFile(expected + "/files/" + rel) == bytes) {
        fs::remove(expected + "/files/" + WineName(rel));
      } else {
        // The files are the same on both sides but where a host path shows.
        tvxtest::WriteFile(expected + "/files/" + WineName(rel), bytes);
      }
    }
  }

  // The name of the Wine side's own copy of an expected file: ".wine"
  // before the extension of its last component.
  static std::string WineName(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = rel.find('.', start);
    return dot == std::string::npos ? rel + ".wine" : rel.substr(0, dot) + ".wine" + rel.substr(dot);
  }
  static bool IsWineName(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    const std::string last = rel.substr(slash == std::string::npos ? 0 : slash + 1);
    return last.find(".wine.") != std::string::npos || last.ends_with(".wine");
  }

  tvxtest::TempDir top_;
};

TEST_P(Case, GivesWhatItExpects) {
  for (const char* name : {"console.txt", "stderr.txt", "exit"}) {
    ASSERT_TRUE(fs::exists(Expected(name))) << GetParam() << " has no expected/" << name;
  }
  ASSERT_NO_FATAL_FAILURE(Install());
  const Tree before = Take(top_.Path());
  const RunResult r = tvxtest::Run(Job());
  const Tree after = Take(top_.Path());

  if (const char* write = std::getenv("TVXTEST_GOLDEN_WRITE"); write != nullptr && *write != '\0') {
    WriteExpected(r, before, after);
    GTEST_SKIP() << "the expected files of " << GetParam() << " were written anew";
  }
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(std::to_string(r.ExitCode) + "\n", tvxtest::ReadFile(Expected("exit")));
  EXPECT_EQ(Masked(r.Output), Filled(tvxtest::ReadFile(Expected("console.txt"))));
  EXPECT_EQ(Masked(r.Errors), Filled(tvxtest::ReadFile(Expected("stderr.txt"))));

  // The files the run made or changed, each as expected; nothing else
  // changed, and nothing else appeared.
  Tree written;
  const std::string files = Dir() + "/expected/files";
  if (fs::exists(files)) {
    for (const auto& e : fs::recursive_directory_iterator(files)) {
      const std::string rel = e.path().lexically_relative(files).generic_string();
      if (e.is_directory() || IsWineName(rel)) continue;
      // The Wine side's own copy where the case has one.
      const std::string wine = files + "/" + WineName(rel);
      const std::string path =
          tvxtest::UnderWine() && fs::exists(wine) ? wine : e.path().string();
      written[rel] = Entry{false, FilledFile(rel, tvxtest::ReadFile(path))};
    }
  }
  for (const auto& [rel, entry] : written) {
    const auto it = after.find(rel);
    ASSERT_NE(it, after.end()) << rel << " was not made";
    EXPECT_FALSE(it->second.Directory) << rel << " is a directory";
    EXPECT_EQ(it->second.Bytes, entry.Bytes) << rel;
  }
  for (const auto& [rel, entry] : before) {
    if (written.count(rel) != 0) continue;
    const auto it = after.find(rel);
    EXPECT_TRUE(it != after.end() && it->second == entry) << rel << " was changed";
  }
  for (const auto& [rel, entry] : after) {
    EXPECT_TRUE(before.count(rel) != 0 || written.count(rel) != 0) << rel << " was made";
  }
}

INSTANTIATE_TEST_SUITE_P(Golden, Case, ::testing::ValuesIn(CaseNames()),
                         [](const auto& info) { return info.param; });

TEST(GoldenCases, AreThere) {
  EXPECT_FALSE(CaseNames().empty()) << "no case in " << kCases;
}

}  // namespace
