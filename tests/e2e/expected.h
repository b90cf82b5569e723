// Expected file texts shared by the end-to-end tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tvxtest {

// Lines with CR LF after each, as the mailer and the program write them.
inline std::string Dos(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// A whole report: header, rule, the lines, rule, total line, closing rule.
inline std::string Report(const std::vector<std::string>& lines, const std::string& total) {
  std::vector<std::string> all = {
      "Line Date     Time      AKA                  Mins     Cost      InKB     OutKB",
      std::string(79, '-')};
  all.insert(all.end(), lines.begin(), lines.end());
  all.push_back(std::string(79, '-'));
  all.push_back(total);
  all.push_back(std::string(79, '='));
  return Dos(all);
}

// A parameterised case prints as its name in test listings.
template <typename Case>
  requires requires(const Case& c) { c.Name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Name;
}

}  // namespace tvxtest
