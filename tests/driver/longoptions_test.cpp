// The table of the long options against the manual page: its synopsis and
// its list of options name every long option, each with its value form,
// and no other.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "driver/options.h"
#include "testutil.h"

namespace {

// The manual's text with the roff escapes that split a name taken out.
std::string PlainManual() {
  std::string text = tvxtest::ReadFile(TVX_SOURCE_DIR "/doc/tvxcost.1.in");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\c)"), "");
  // A macro's words with their quotes and the blanks between them go, so
  // that ".BI --csv= file" reads "--csv=file".
  return std::regex_replace(text, std::regex(R"(" ?|([-=\[]) )"), "$1");
}

// How the text shows the value of each long option in it: "" alone,
// "=" with a file, "[=" with an optional one.
std::map<std::string, std::string> FormsIn(const std::string& text) {
  std::map<std::string, std::string> forms;
  const std::regex option(R"(--([a-z]+(-[a-z]+)*)( ?\[? ?=)?)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    forms.emplace("--" + (*it)[1].str(), std::regex_replace((*it)[3].str(), std::regex(" "), ""));
  }
  return forms;
}

std::string FormOf(tvx::ValueForm form) {
  return form == tvx::ValueForm::kFile || form == tvx::ValueForm::kValue ? "="
         : form == tvx::ValueForm::kOptionalFile                         ? "[="
                                                                         : "";
}

TEST(LongOptionTable, IsWhatTheManualsSynopsisAndOptionsList) {
  const std::string manual = PlainManual();
  const size_t synopsis = manual.find(".SH SYNOPSIS");
  const size_t description = manual.find(".SH DESCRIPTION");
  const size_t options = manual.find(".SH OPTIONS");
  const size_t environment = manual.find(".SH ENVIRONMENT");
  ASSERT_NE(synopsis, std::string::npos);
  ASSERT_NE(description, std::string::npos);
  ASSERT_NE(options, std::string::npos);
  ASSERT_NE(environment, std::string::npos);
  // The options' entries: the line after each ".TP" of the list.
  std::string entries;
  const std::string list = manual.substr(options, environment - options);
  for (size_t at = list.find(".TP\n"); at != std::string::npos; at = list.find(".TP\n", at + 1)) {
    const size_t begin = at + 4;
    entries += list.substr(begin, list.find('\n', begin) - begin) + "\n";
  }
  std::map<std::string, std::string> table;
  for (const tvx::LongOption& option : tvx::LongOptions()) table[option.Name] = FormOf(option.Form);
  EXPECT_EQ(FormsIn(manual.substr(synopsis, description - synopsis)), table) << "the synopsis";
  EXPECT_EQ(FormsIn(entries), table) << "the list of options";
}

}  // namespace
