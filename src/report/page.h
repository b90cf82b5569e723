// Inside the page: what its files share, the texts, the widths that lay it
// out, its style sheet and the chart's markup.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "report/outputs.h"

namespace tvx::page {

// The text as HTML, in UTF-8; a control byte as the console shows it.
std::string Html(const std::string& text);
// "1 call", "2 calls".
std::string Plural(int64_t count, const char* one, const char* many);
// Below ten with a leading zero; from 100 on all the figures.
std::string AtLeastTwoDigits(int32_t value);
// A length in tenths, rounded up: 38.5 for 38.41.
std::string Tenths(double value);

// ---- Widths ---------------------------------------------------------------
//
// What a text takes at most, in ems of its font, in the fonts a page may
// meet (the widest of them a sans serif of broad figures): digits of the
// tabular figures and their signs at most .65em, letters about .75em and
// .82em in bold, as an average over a word. The page is laid out from
// these, so that a table wider than the screen is folded before it would
// spill over.

constexpr double kFigureEm = 0.65;
constexpr double kLetterEm = 0.75;
constexpr double kBoldLetterEm = 0.82;

double TextEms(std::string_view text, bool bold = false);

// The frame of the page, in rems: its widest, its padding each side, and
// what a scroll bar may take of the window.
constexpr double kPageRem = 76;
constexpr double kPadRem = 1.5;
// The narrowest window, a small phone's, and the padding there.
constexpr double kNarrowestRem = 20;
constexpr double kNarrowPadRem = 0.75;
constexpr double kScrollRem = 1;

// The style sheet that every page holds whole, page.css as it is; made
// into a source at build time.
std::string_view Style();

// The chart of cost per month over the months from the first to the last
// with calls: its markup, and the rules of the style that thin its labels
// by the width at hand. Each month's bar names its most costly systems.
struct ChartHtml {
  std::string Markup;
  std::string Style;
};
ChartHtml ChartMarkup(const std::vector<TableRow>& months,
                      const std::map<std::string, std::vector<TableRow>>& mostCostly,
                      const Nodelist* names);

// When the money goes: a grid of the days of the week by the hours of the
// day, each hour shaded by its cost among the others, its figures in its
// title.
std::string WeekHtml(const std::array<ExactSums, 7 * 24>& week);

}  // namespace tvx::page
