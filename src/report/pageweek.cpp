// The page's grid of the hours of the week: when the money goes.
#include <algorithm>
#include <array>
#include <string>

#include "report/page.h"

namespace tvx::page {

namespace {

// The shades of a cell, from no cost to the costliest hour.
constexpr int kShades = 5;

}  // namespace

std::string WeekHtml(const std::array<ExactSums, 7 * 24>& week) {
  int64_t most = 0;
  for (const ExactSums& hour : week) most = std::max(most, hour.Cost);
  std::string out =
      "<section class=\"week\">\n<h2>When the money goes</h2>\n<p class=\"note\">The cost of each "
      "hour of the week, by the local times as logged; the darker, the more. Each hour's figures "
      "are in its title.</p>\n<table class=\"week\">\n<thead><tr><th></th>";
  for (int h = 0; h < 24; ++h) {
    out += std::string("<th>") + (h % 6 == 0 ? AtLeastTwoDigits(h) : std::string()) + "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  for (size_t d = 0; d < 7; ++d) {
    out += std::string("<tr><th>") + std::string(kWeekdays[d]).substr(0, 3) + "</th>";
    for (size_t h = 0; h < 24; ++h) {
      const ExactSums& hour = week[d * 24 + h];
      // A refund makes an hour no darker than none.
      const int64_t cost = std::max<int64_t>(hour.Cost, 0);
      const int shade = most > 0 && cost > 0
                            ? static_cast<int>(1 + (cost * (kShades - 1) - 1) / most)
                            : 0;
      out += "<td class=\"s" + IntegerText(shade) + "\" title=\"" + kWeekdays[d] + " " +
             HourText(static_cast<int>(h)) + ": " + Plural(hour.Calls, "call", "calls") + ", " +
             DecimalAmount(hour.Cost) + "\"></td>";
    }
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table>\n</section>\n";
}

}  // namespace tvx::page
