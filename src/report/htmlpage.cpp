// The page: the span of the calls, the range and filters asked for, the
// chart of cost per month, the tables, the logs read and the calls whose
// date was checked, in one file that needs nothing from elsewhere (no
// script, style sheet, font or image of its own). It reads on a phone, on
// a desktop and on paper: the tables flow beside each other where they fit
// and fold each row onto two lines where none would; the chart's text keeps
// its size at any width, and its labels are thinned by the width at hand.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/calltext.h"
#include "report/outputs.h"
#include "report/page.h"
#include "support/text.h"

namespace tvx {

namespace {

std::string Html(const std::string& text) {
  const std::string utf8 = platform::Utf8Text(text);
  std::string out;
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // A control byte of a name is shown as a blank.
        out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  return out;
}

// The text with each date (yyyy-mm-dd, with its time where one follows)
// kept on one line.
std::string DatesWhole(const std::string& html) {
  const auto digits = [&html](size_t at, size_t count) {
    if (at + count > html.size()) return false;
    for (size_t i = at; i < at + count; ++i) {
      if (html[i] < '0' || html[i] > '9') return false;
    }
    return true;
  };
  std::string out;
  for (size_t i = 0; i < html.size();) {
    if (digits(i, 4) && html.compare(i + 4, 1, "-") == 0 && digits(i + 5, 2) &&
        html.compare(i + 7, 1, "-") == 0 && digits(i + 8, 2) &&
        (i == 0 || html[i - 1] < '0' || html[i - 1] > '9')) {
      size_t end = i + 10;
      if (html.compare(end, 1, " ") == 0 && digits(end + 1, 2) &&
          html.compare(end + 3, 1, ":") == 0 && digits(end + 4, 2) &&
          html.compare(end + 6, 1, ":") == 0 && digits(end + 7, 2)) {
        end += 9;
      }
      out += "<span class=\"nw\">" + html.substr(i, end - i) + "</span>";
      i = end;
    } else {
      out += html[i++];
    }
  }
  return out;
}

std::string Plural(int64_t count, const char* one, const char* many) {
  return IntegerText(count) + " " + (count == 1 ? one : many);
}

// Below ten with a leading zero; from 100 on all the figures.
std::string AtLeastTwoDigits(int32_t value) { return (value < 10 ? "0" : "") + IntToStr(value); }

// yyyy-mm-dd hh:mm:ss of the local time.
std::string LocalTimeText(int8_t offset, UnixTime t) {
  const report::LocalTime local = report::LocalTimeOf(offset, t);
  return IntToStr(local.Year) + "-" + AtLeastTwoDigits(local.Month) + "-" +
         AtLeastTwoDigits(local.Day) + " " + AtLeastTwoDigits(local.Hour) + ":" +
         AtLeastTwoDigits(local.Minute) + ":" + AtLeastTwoDigits(local.Second);
}

// A length in tenths, rounded up: 38.5 for 38.41.
std::string Tenths(double value) {
  const auto tenths = static_cast<int64_t>(std::ceil(value * 10.0 - 1e-9));
  return IntegerText(tenths / 10) + "." + IntegerText(tenths % 10);
}

// A share of whole, as a percentage with two places.
std::string Percent(int64_t part, int64_t whole) {
  const int64_t hundredths = whole > 0 ? part * 10000 / whole : 0;
  return IntegerText(hundredths / 100) + "." +
         AtLeastTwoDigits(static_cast<int32_t>(hundredths % 100)) + "%";
}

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

double TextEms(std::string_view text, bool bold = false) {
  const double letter = bold ? kBoldLetterEm : kLetterEm;
  double ems = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // the rest of a character of UTF-8
    ems += (byte >= '0' && byte <= '9') || c == '.' || c == '-' || c == ':' || c == '/' ||
                   c == ' '
               ? kFigureEm
               : letter;
  }
  return ems;
}

// The frame of the page, in rems: its widest, its padding each side, and
// what a scroll bar may take of the window.
constexpr double kPageRem = 76;
constexpr double kPadRem = 1.5;
// The narrowest window, a small phone's, and the padding there.
constexpr double kNarrowestRem = 20;
constexpr double kNarrowPadRem = 0.75;
constexpr double kScrollRem = 1;
// The tables' font, in ems of the page's; each cell's padding each side.
constexpr double kTableEm = 0.9375;
constexpr double kCellPadEm = 0.5;
// The font of a line under a key, in ems of the table's.
constexpr double kNoteEm = 0.85;

// ---- Tables -------------------------------------------------------------

// A table as its cells' texts, all in one place, so that its widths are
// known before it is written.
struct Grid {
  std::vector<std::string> Head;
  std::vector<std::vector<std::string>> Body;
  std::vector<std::string> Foot;
  bool Rest = false;  // the last row of the body sums the others; its key wraps
  // A line under a body row's key (a node's system and place), one for each
  // row or none; it wraps at its blanks.
  std::vector<std::string> Notes;
  // The widest text of each column, in ems of the table's font; heads
  // that wrap count by their longest word.
  std::vector<double> Widest(bool headsWrap = false) const {
    std::vector<double> ems(Head.size(), 0.0);
    const auto take = [&ems](const std::vector<std::string>& row, bool bold) {
      for (size_t i = 0; i < row.size() && i < ems.size(); ++i) {
        ems[i] = std::max(ems[i], TextEms(row[i], bold));
      }
    };
    if (headsWrap) {
      for (size_t i = 0; i < Head.size(); ++i) ems[i] = LongestWordEms(Head[i], true);
    } else {
      take(Head, true);
    }
    for (size_t r = 0; r < Body.size(); ++r) {
      if (r < Notes.size()) ems[0] = std::max(ems[0], LongestWordEms(Notes[r], false) * kNoteEm);
      if (Rest && r + 1 == Body.size()) {
        std::vector<std::string> rest = Body[r];
        ems[0] = std::max(ems[0], LongestWordEms(rest[0], false));
        rest[0].clear();
        take(rest, false);
      } else {
        take(Body[r], false);
      }
    }
    take(Foot, true);
    return ems;
  }
  static double LongestWordEms(const std::string& text, bool bold) {
    double ems = 0;
    size_t from = 0;
    while (from <= text.size()) {
      const size_t to = std::min(text.find(' ', from), text.size());
      ems = std::max(ems, TextEms(std::string_view(text).substr(from, to - from), bold));
      from = to + 1;
    }
    return ems;
  }
};

std::vector<std::string> SumsCells(const std::string& key, const ExactSums& sums) {
  return {key, IntegerText(sums.Calls), IntegerText(sums.Minutes), DecimalAmount(sums.Cost),
          IntegerText(sums.KbIn), IntegerText(sums.KbOut)};
}

// A table of sums: a row for each key, the rest in one row when given, and
// the total at its foot.
Grid SumsGrid(const std::string& keyName, const std::vector<TableRow>& rows,
              const ExactSums& total, const TableRow* rest) {
  Grid grid;
  grid.Head = {keyName, "Calls", "Minutes", "Cost", "kB in", "kB out"};
  for (const TableRow& row : rows) grid.Body.push_back(SumsCells(row.Key, row.Sums));
  if (rest != nullptr) grid.Body.push_back(SumsCells(rest->Key, rest->Sums));
  grid.Rest = rest != nullptr;
  grid.Foot = SumsCells("Total", total);
  return grid;
}

// The width up to which a log's name in the table of logs does not wrap,
// and that the path on the host takes at least, in ems.
constexpr double kLongestNameEm = 16;
constexpr double kLeastPathEm = 10;

// A table keeps together on paper when it is this short.
constexpr size_t kShortRows = 12;

std::string CellsHtml(const char* tag, const std::vector<std::string>& cells,
                      const char* rowClass = nullptr, const std::string& note = std::string()) {
  std::string out = rowClass != nullptr ? std::string("<tr class=\"") + rowClass + "\">" : "<tr>";
  for (size_t i = 0; i < cells.size(); ++i) {
    out += std::string("<") + tag + ">" + Html(cells[i]) +
           (i == 0 && !note.empty() ? "<span class=\"system\">" + Html(note) + "</span>" : "") +
           "</" + tag + ">";
  }
  return out + "</tr>\n";
}

std::string SumsTableHtml(const std::string& title, const Grid& grid) {
  std::string out = std::string("<section class=\"table") +
                    (grid.Body.size() <= kShortRows ? " short" : "") + "\">\n<h2>" + Html(title) +
                    "</h2>\n<table class=\"sums\">\n<thead>" + CellsHtml("th", grid.Head) +
                    "</thead>\n<tbody>\n";
  for (size_t i = 0; i < grid.Body.size(); ++i) {
    out += CellsHtml("td", grid.Body[i], grid.Rest && i + 1 == grid.Body.size() ? "rest" : nullptr,
                     i < grid.Notes.size() ? grid.Notes[i] : std::string());
  }
  out += "</tbody>\n<tfoot>" + CellsHtml("td", grid.Foot) + "</tfoot>\n</table>\n</section>\n";
  return out;
}

// The most costly rows, at most kTopNodes, as the table by node orders
// them (the higher cost first, then more calls, then the order given); the
// others are summed in rest, their number in restCount.
std::vector<TableRow> MostCostly(std::vector<TableRow> rows, ExactSums& rest, int64_t& restCount) {
  rest = ExactSums{};
  restCount = 0;
  if (rows.size() <= kTopNodes) return rows;
  std::stable_sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
    if (a.Sums.Cost != b.Sums.Cost) return a.Sums.Cost > b.Sums.Cost;
    return a.Sums.Calls > b.Sums.Calls;
  });
  for (size_t i = kTopNodes; i < rows.size(); ++i) rest.Add(rows[i].Sums);
  restCount = static_cast<int64_t>(rows.size() - kTopNodes);
  rows.resize(kTopNodes);
  return rows;
}

// ---- The chart ------------------------------------------------------------
//
// The months from the first to the last with calls, a bar each; a stretch
// of more than a year without calls is folded into a narrow shaded gap. The
// axis runs from the lowest uncut value to the highest, the negative part
// scaled as the positive one: a few months far above the others (more than
// five times the median month and twice the next) are cut off where the
// axis ends, their values written beside them and below the chart. The
// chart is drawn in a frame of slots (one a month) by ten-thousandths of
// its height and stretched to the width at hand; its text is the page's,
// placed by percentages, so that it keeps its size.

constexpr size_t kFoldAfter = 12;  // empty months that stay shown
constexpr int64_t kSlotUnits = 10;
constexpr int64_t kHeightUnits = 10000;
constexpr int64_t kLeastBarUnits = 30;
constexpr double kLabelEm = 0.8;  // the labels' font, in ems of the page's
constexpr double kWidestSlotRem = 3;
// The room of a year's label (four figures, its tick and a gap) and of a
// month's (two figures and a gap), in ems of the labels' font.
constexpr double kYearLabelEm = 4 * kFigureEm + 0.35 + 0.6;
constexpr double kMonthLabelEm = 2 * kFigureEm + 0.55;

struct Fold {
  size_t FirstMonth, LastMonth;  // indices of months
  int64_t Slot;                  // its first slot
};

struct ChartFrame {
  std::vector<int64_t> SlotOf;  // each month's slot; -1 in a fold
  std::vector<Fold> Folds;
  int64_t FoldSlots = 3;
  int64_t Slots = 0;
};

ChartFrame FrameOf(const std::vector<TableRow>& months) {
  ChartFrame frame;
  const size_t n = months.size();
  frame.SlotOf.assign(n, -1);
  // The folds first: their width follows from the months that are shown.
  std::vector<std::pair<size_t, size_t>> empty;
  size_t shown = n;
  for (size_t i = 0; i < n;) {
    if (months[i].Sums.Calls != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && months[j].Sums.Calls == 0) ++j;
    if (j - i > kFoldAfter) {
      empty.emplace_back(i, j - 1);
      shown -= j - i;
    }
    i = j;
  }
  frame.FoldSlots = std::max<int64_t>(3, static_cast<int64_t>(shown / 30));
  int64_t slot = 0;
  size_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    if (next < empty.size() && i == empty[next].first) {
      frame.Folds.push_back(Fold{empty[next].first, empty[next].second, slot});
      slot += frame.FoldSlots;
      i = empty[next].second;
      ++next;
      continue;
    }
    frame.SlotOf[i] = slot++;
  }
  frame.Slots = slot;
  return frame;
}

// The axis: from -Bottom to Top, in hundredths, with lines at every Step;
// the months whose bars are cut off where it ends.
struct ChartAxis {
  int64_t Top = 0, Bottom = 0, Step = 1;
  std::vector<bool> Cut;
};

// A step of the value axis, 1, 2 or 5 times a power of ten hundredths, of
// which about five span range.
int64_t AxisStep(int64_t range) {
  int64_t step = 1;
  for (;;) {
    for (const int64_t f : {1, 2, 5}) {
      if (step * f * 5 >= range) return step * f;
    }
    step *= 10;
  }
}

ChartAxis AxisOf(const std::vector<TableRow>& months) {
  ChartAxis axis;
  axis.Cut.assign(months.size(), false);
  std::vector<int64_t> sizes;  // of the bars
  for (const TableRow& row : months) {
    if (row.Sums.Cost != 0) sizes.push_back(row.Sums.Cost < 0 ? -row.Sums.Cost : row.Sums.Cost);
  }
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  int64_t cutAbove = -1;  // bars larger than this are cut
  if (sizes.size() >= 2) {
    const int64_t median = sizes[sizes.size() / 2];
    // About one month of a year at most, one at least.
    const size_t most = std::max<size_t>(1, sizes.size() / 12);
    for (size_t j = 1; j <= most && j < sizes.size(); ++j) {
      if (sizes[j - 1] > 5 * median && sizes[j - 1] > 2 * sizes[j]) cutAbove = sizes[j];
    }
  }
  bool cutUp = false, cutDown = false;
  for (size_t i = 0; i < months.size(); ++i) {
    const int64_t cost = months[i].Sums.Cost;
    const int64_t size = cost < 0 ? -cost : cost;
    if (cutAbove >= 0 && size > cutAbove) {
      axis.Cut[i] = true;
      (cost > 0 ? cutUp : cutDown) = true;
      continue;
    }
    if (cost > 0) axis.Top = std::max(axis.Top, cost);
    if (cost < 0) axis.Bottom = std::max(axis.Bottom, -cost);
  }
  // A cut bar of a side without another gets a little room of its own.
  if (cutUp && axis.Top == 0) axis.Top = std::max<int64_t>(1, axis.Bottom / 8);
  if (cutDown && axis.Bottom == 0) axis.Bottom = std::max<int64_t>(1, axis.Top / 8);
  if (axis.Top == 0 && axis.Bottom == 0) axis.Top = 100;
  axis.Step = AxisStep(axis.Top + axis.Bottom);
  // The top on a line of the axis; the part below zero as large as its
  // values, no more.
  axis.Top = (axis.Top + axis.Step - 1) / axis.Step * axis.Step;
  return axis;
}

// One text under the chart, in the levels of thinning that show it.
struct AxisLabel {
  int64_t At;  // in slot units
  bool Month;  // a month's number, else a year
  std::string Text;
  std::vector<int> Levels;
};

// The levels of thinning, the finest first: every month's number, every
// third, every sixth (each with every year), then years only, every one up
// to every two hundredth. Each is shown from the width at which its
// labels stand apart: the style says which from which width.
constexpr int kMonthSteps[] = {1, 3, 6};
constexpr int kYearSteps[] = {1, 2, 5, 10, 20, 50, 100, 200};
constexpr int kLevels = 3 + 8;

struct ChartLabels {
  std::vector<AxisLabel> Labels;
  // The width of the plot, in rems, from which each level fits (0: none
  // fits anywhere).
  double Needs[kLevels] = {};
};

ChartLabels LabelsOf(const std::vector<TableRow>& months, const ChartFrame& frame,
                     double plotLeastRem, double plotMostRem) {
  ChartLabels result;
  struct Candidate {
    int64_t Slot;
    int32_t Year, Month;
    size_t Segment;  // the stretch of months between folds
    bool Start;      // the first month of its stretch
  };
  std::vector<Candidate> years;  // the first month of each stretch, and Januaries
  std::vector<Candidate> all;
  size_t segment = 0;
  for (size_t i = 0; i < months.size(); ++i) {
    if (frame.SlotOf[i] < 0) continue;
    const std::string& key = months[i].Key;  // yyyy-mm
    const auto year = static_cast<int32_t>(std::stol(key.substr(0, key.size() - 3)));
    const auto month = static_cast<int32_t>(std::stol(key.substr(key.size() - 2)));
    const bool start = i == 0 || frame.SlotOf[i - 1] < 0;
    if (start && i > 0) ++segment;
    const Candidate c{frame.SlotOf[i], year, month, segment, start};
    all.push_back(c);
    if (start || month == 1) years.push_back(c);
  }
  const double slots = static_cast<double>(std::max<int64_t>(frame.Slots, 1));
  // Each stretch is named by one year at every level: that of its first
  // month, or of a January soon after it.
  constexpr int64_t kSoon = 6;
  std::vector<bool> anchor(years.size(), false);
  for (size_t i = 0; i < years.size(); ++i) {
    if (!years[i].Start) continue;
    size_t named = i;
    for (size_t j = i + 1; j < years.size() && years[j].Segment == years[i].Segment; ++j) {
      if (years[j].Slot - years[i].Slot < kSoon) named = j;
    }
    anchor[named] = true;
  }
  // The years of a level: the anchors and the round years that stand half
  // a step apart from them. The coarsest serves where no other fits: the
  // anchors, then the round years, each where it stands apart from those
  // taken before in the narrowest plot.
  const double apart = kYearLabelEm * kLabelEm * slots / plotLeastRem;
  const auto yearsOf = [&](int step, bool coarsest) {
    std::vector<bool> taken(years.size(), false);
    const int64_t least = 6 * step;
    if (coarsest) {
      for (const bool anchors : {true, false}) {
        for (size_t i = 0; i < years.size(); ++i) {
          const Candidate& c = years[i];
          if (anchor[i] != anchors || (!anchors && (c.Month != 1 || c.Year % step != 0))) {
            continue;
          }
          bool near = false;
          for (size_t j = 0; j < years.size(); ++j) {
            if (taken[j] && static_cast<double>(std::abs(years[j].Slot - c.Slot)) < apart) {
              near = true;
            }
          }
          taken[i] = !near;
        }
      }
      return taken;
    }
    for (size_t i = 0; i < years.size(); ++i) {
      const Candidate& c = years[i];
      const bool round = c.Month == 1 && c.Year % step == 0;
      if (anchor[i]) {
        taken[i] = true;
        continue;
      }
      if (!round) continue;
      bool near = false;
      for (size_t j = 0; j < years.size(); ++j) {
        if (anchor[j] && std::abs(years[j].Slot - c.Slot) < least) near = true;
      }
      taken[i] = !near;
    }
    return taken;
  };
  // The plot width at which labels of this room stand apart.
  const auto needs = [&](const std::vector<int64_t>& at, double roomEm) -> double {
    int64_t closest = frame.Slots + 1;
    for (size_t i = 1; i < at.size(); ++i) closest = std::min(closest, at[i] - at[i - 1]);
    return roomEm * kLabelEm * slots / static_cast<double>(std::max<int64_t>(closest, 1));
  };
  std::vector<std::vector<bool>> yearSets;
  std::vector<double> yearNeeds;
  for (const int step : kYearSteps) {
    yearSets.push_back(yearsOf(step, step == kYearSteps[std::size(kYearSteps) - 1]));
    std::vector<int64_t> at;
    for (size_t i = 0; i < years.size(); ++i) {
      if (yearSets.back()[i]) at.push_back(years[i].Slot);
    }
    yearNeeds.push_back(needs(at, kYearLabelEm));
  }
  // Months by their numbers, where every year is shown too, and the year
  // of each stretch's first month.
  const std::vector<bool> everyYear(years.size(), true);
  std::vector<int64_t> everyYearAt;
  for (const Candidate& c : years) everyYearAt.push_back(c.Slot);
  const double everyYearNeeds = needs(everyYearAt, kYearLabelEm);
  std::vector<std::vector<bool>> monthSets;
  for (int m = 0; m < 3; ++m) {
    std::vector<bool> set(all.size(), false);
    std::vector<int64_t> at;
    for (size_t i = 0; i < all.size(); ++i) {
      if ((all[i].Month - 1) % kMonthSteps[m] == 0) {
        set[i] = true;
        at.push_back(all[i].Slot);
      }
    }
    monthSets.push_back(set);
    result.Needs[m] = std::max(needs(at, kMonthLabelEm), everyYearNeeds);
  }
  for (size_t k = 0; k < std::size(kYearSteps); ++k) result.Needs[3 + k] = yearNeeds[k];
  // A level that fits at no width is left out; the coarsest is kept.
  for (int level = 0; level < kLevels - 1; ++level) {
    if (result.Needs[level] > plotMostRem) result.Needs[level] = 0;
  }
  for (int m = 0; m < 3; ++m) {
    if (result.Needs[m] == 0) continue;
    for (size_t i = 0; i < all.size(); ++i) {
      if (!monthSets[static_cast<size_t>(m)][i]) continue;
      const int64_t at = all[i].Slot * kSlotUnits + kSlotUnits / 2;
      auto found = std::find_if(result.Labels.begin(), result.Labels.end(),
                                [&](const AxisLabel& l) { return l.Month && l.At == at; });
      if (found == result.Labels.end()) {
        result.Labels.push_back(AxisLabel{at, true, AtLeastTwoDigits(all[i].Month), {}});
        found = result.Labels.end() - 1;
      }
      found->Levels.push_back(m);
    }
  }
  for (int level = 0; level < kLevels; ++level) {
    if (level < kLevels - 1 && result.Needs[level] == 0) continue;
    const std::vector<bool>& set = level < 3 ? everyYear : yearSets[static_cast<size_t>(level - 3)];
    for (size_t i = 0; i < years.size(); ++i) {
      if (!set[i]) continue;
      const int64_t at = years[i].Slot * kSlotUnits;
      auto found = std::find_if(result.Labels.begin(), result.Labels.end(),
                                [&](const AxisLabel& l) { return !l.Month && l.At == at; });
      if (found == result.Labels.end()) {
        result.Labels.push_back(AxisLabel{at, false, IntToStr(years[i].Year), {}});
        found = result.Labels.end() - 1;
      }
      found->Levels.push_back(level);
    }
  }
  return result;
}

// A line of the frame, one pixel wide however the frame is stretched.
constexpr const char* kThin = " vector-effect=\"non-scaling-stroke\"/>\n";

struct ChartHtml {
  std::string Markup;
  std::string Style;  // its rules of thinning
};

// A node as the page names it: its system where the nodelist lists it,
// else its address.
std::string SystemOf(const Nodelist* names, const std::string& node) {
  const std::optional<NodeEntry> entry =
      names != nullptr ? FindNode(*names, StrToAka(node)) : std::nullopt;
  return entry && !entry->System.empty() ? std::string(entry->System) : node;
}

// The month's most costly systems, for its bar's tooltip.
std::string TopSystems(const std::vector<TableRow>* top, const Nodelist* names) {
  if (top == nullptr || top->empty()) return std::string();
  std::string text = "; most: ";
  for (size_t i = 0; i < top->size(); ++i) {
    text += (i == 0 ? "" : ", ") + SystemOf(names, (*top)[i].Key) + " " +
            DecimalAmount((*top)[i].Sums.Cost);
  }
  return text;
}

ChartHtml Chart(const std::vector<TableRow>& months,
                const std::map<std::string, std::vector<TableRow>>& mostCostly,
                const Nodelist* names) {
  ChartHtml out;
  const ChartFrame frame = FrameOf(months);
  const ChartAxis axis = AxisOf(months);
  const int64_t width = std::max<int64_t>(frame.Slots, 1) * kSlotUnits;
  const int64_t span = axis.Top + axis.Bottom;
  // In floating point: the sums of a month may be too large for their
  // product with the frame's height.
  const auto yOf = [&](int64_t value) {
    return static_cast<int64_t>(std::floor(static_cast<double>(axis.Top - value) *
                                           static_cast<double>(kHeightUnits) /
                                           static_cast<double>(span)));
  };

  // The values of the axis, as the page's text beside the plot.
  std::string values;
  double valueEms = 0;
  for (int64_t v = -(axis.Bottom / axis.Step) * axis.Step; v <= axis.Top; v += axis.Step) {
    const std::string text = DecimalAmount(v);
    valueEms = std::max(valueEms, TextEms(text));
    values += "<span class=\"yv\" style=\"top:" + Percent(yOf(v), kHeightUnits) + "\">" + text +
              "</span>\n";
  }
  const double axisRem = valueEms * kLabelEm + 0.6;
  const double rightRem = (kYearLabelEm - 0.6) * kLabelEm + 0.2;
  const double plotMost =
      std::min(kPageRem - 2 * kPadRem - axisRem - rightRem,
               kWidestSlotRem * static_cast<double>(std::max<int64_t>(frame.Slots, 1)));
  // The plot in the narrowest window the page is laid out for.
  const double plotLeast =
      std::max(4.0, kNarrowestRem - 2 * kNarrowPadRem - axisRem - rightRem);
  const ChartLabels labels = LabelsOf(months, frame, plotLeast, plotMost);

  std::string svg = "<svg viewBox=\"0 0 " + IntegerText(width) + " " + IntegerText(kHeightUnits) +
                    "\" preserveAspectRatio=\"none\" aria-hidden=\"true\">\n";
  svg += "<g class=\"grid\">\n";
  for (int64_t v = -(axis.Bottom / axis.Step) * axis.Step; v <= axis.Top; v += axis.Step) {
    const std::string y = IntegerText(yOf(v));
    svg += "<line x1=\"0\" x2=\"" + IntegerText(width) + "\" y1=\"" + y + "\" y2=\"" + y + "\"" +
           (v == 0 ? " class=\"zero\"" : "") + kThin;
  }
  if (axis.Bottom % axis.Step != 0) {
    svg += "<line x1=\"0\" x2=\"" + IntegerText(width) + "\" y1=\"" + IntegerText(kHeightUnits) +
           "\" y2=\"" + IntegerText(kHeightUnits) + "\" class=\"end\"" + kThin;
  }
  svg += "<line class=\"axis\" x1=\"0\" x2=\"0\" y1=\"0\" y2=\"" + IntegerText(kHeightUnits) + "\"" +
         kThin;
  svg += "</g>\n";
  std::string notes;
  for (const Fold& fold : frame.Folds) {
    svg += "<rect class=\"fold\" x=\"" + IntegerText(fold.Slot * kSlotUnits) + "\" y=\"0\" width=\"" +
           IntegerText(frame.FoldSlots * kSlotUnits) + "\" height=\"" + IntegerText(kHeightUnits) +
           "\"><title>No calls from " + months[fold.FirstMonth].Key + " to " +
           months[fold.LastMonth].Key + "</title></rect>\n";
  }
  svg += "<g class=\"bars\">\n";
  struct CutBar {
    size_t Month;
    bool Up;
    int64_t Left, Right;  // of the bar, in slot units
    std::string Value;
  };
  std::vector<CutBar> cuts;
  std::vector<std::string> cutNotes;
  const int64_t zero = yOf(0);
  for (size_t i = 0; i < months.size(); ++i) {
    const ExactSums& sums = months[i].Sums;
    if (sums.Cost == 0 || frame.SlotOf[i] < 0) continue;
    const bool up = sums.Cost > 0;
    int64_t top, bottom;
    if (axis.Cut[i]) {
      top = up ? 0 : zero;
      bottom = up ? zero : kHeightUnits;
    } else {
      top = yOf(up ? sums.Cost : 0);
      bottom = yOf(up ? 0 : sums.Cost);
      if (bottom - top < kLeastBarUnits) {
        if (up) top = bottom - kLeastBarUnits; else bottom = top + kLeastBarUnits;
      }
    }
    const int64_t x = frame.SlotOf[i] * kSlotUnits + 2;
    const auto most = mostCostly.find(months[i].Key);
    const std::string title =
        months[i].Key + ": " + DecimalAmount(sums.Cost) + " (" +
        Plural(sums.Calls, "call", "calls") + ")" +
        Html(TopSystems(most != mostCostly.end() ? &most->second : nullptr, names));
    svg += "<rect class=\"" + std::string(up ? "up" : "down") + (axis.Cut[i] ? " cut" : "") +
           "\" x=\"" + IntegerText(x) + "\" y=\"" + IntegerText(top) + "\" width=\"" +
           IntegerText(kSlotUnits - 4) + "\" height=\"" + IntegerText(bottom - top) + "\"><title>" +
           title + (axis.Cut[i] ? ", cut off where the axis ends" : "") + "</title></rect>\n";
    if (!axis.Cut[i]) continue;
    // The break in the bar, near its cut end, and its value beside it.
    const int64_t at = up ? 500 : kHeightUnits - 500;
    svg += "<polygon class=\"break\" points=\"" + IntegerText(x - 2) + "," + IntegerText(at + 150) + " " +
           IntegerText(x + kSlotUnits - 2) + "," + IntegerText(at - 50) + " " +
           IntegerText(x + kSlotUnits - 2) + "," + IntegerText(at + 100) + " " + IntegerText(x - 2) + "," +
           IntegerText(at + 300) + "\"/>\n";
    cuts.push_back(CutBar{i, up, x, x + kSlotUnits - 4, DecimalAmount(sums.Cost)});
    cutNotes.push_back(months[i].Key + " (" + DecimalAmount(sums.Cost) + ")");
  }
  svg += "</g>\n</svg>\n";

  // The values of the cut bars, in the left half of the plot from the bar
  // on, in the right half up to it, in the larger's order: each in the
  // first of two rows where it stands clear of those placed there at the
  // narrowest plot, else where it needs the least width; where the plot is
  // narrower than that it is left out (the note lists it).
  const auto magnitude = [&](const CutBar& bar) {
    const int64_t cost = months[bar.Month].Sums.Cost;
    return cost < 0 ? -cost : cost;
  };
  // The plot width at which the labels of two cut bars stand apart.
  const auto apartAt = [&](const CutBar& x, const CutBar& y) {
    const CutBar& a = x.Left < y.Left ? x : y;  // the one on the left
    const CutBar& b = x.Left < y.Left ? y : x;
    const bool aStarts = a.Left * 2 < width, bStarts = b.Left * 2 < width;
    const double wa = TextEms(a.Value) * kLabelEm, wb = TextEms(b.Value) * kLabelEm;
    constexpr double kGap = 0.5;
    double room, apart;
    if (aStarts && bStarts) {
      room = wa + kGap, apart = static_cast<double>(b.Left - a.Left);
    } else if (aStarts) {
      room = wa + wb + kGap, apart = static_cast<double>(b.Right - a.Left);
    } else if (!bStarts) {
      room = wb + kGap, apart = static_cast<double>(b.Right - a.Right);
    } else {
      return 0.0;  // they go apart
    }
    return room * static_cast<double>(width) / std::max(apart, 1.0);
  };
  std::vector<size_t> order(cuts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return magnitude(cuts[x]) > magnitude(cuts[y]); });
  std::vector<double> cutNeeds(cuts.size(), 0.0);
  std::vector<int> rows(cuts.size(), 0);
  bool twoRows[2] = {false, false};  // below the plot, above it
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    double needs[2] = {0, 0};
    for (size_t q = 0; q < k; ++q) {
      const size_t j = order[q];
      if (cuts[j].Up == cuts[i].Up && cutNeeds[j] <= plotMost) {
        needs[rows[j]] = std::max(needs[rows[j]], apartAt(cuts[i], cuts[j]));
      }
    }
    rows[i] = needs[0] <= plotLeast || needs[0] <= needs[1] ? 0 : 1;
    cutNeeds[i] = needs[rows[i]] <= plotLeast ? 0 : needs[rows[i]];
    if (rows[i] == 1 && cutNeeds[i] <= plotMost) twoRows[cuts[i].Up ? 1 : 0] = true;
  }
  std::string cutLabels;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const CutBar& bar = cuts[i];
    if (cutNeeds[i] > plotMost) continue;
    const bool starts = bar.Left * 2 < width;
    cutLabels += "<span class=\"cv " + std::string(bar.Up ? "cu" : "cd") +
                 (rows[i] == 1 ? " r1" : "") +
                 (cutNeeds[i] > 0 ? " c" + IntegerText(static_cast<int64_t>(i)) : "") +
                 "\" style=\"" + (starts ? "left:" : "right:") +
                 Percent(starts ? bar.Left : width - bar.Right, width) + "\">" + bar.Value +
                 "</span>\n";
  }

  std::string ticks;
  for (const AxisLabel& label : labels.Labels) {
    std::string classes = label.Month ? "xl mo" : "xl yr";
    for (const int level : label.Levels) classes += " v" + IntToStr(level);
    ticks += "<span class=\"" + classes + "\" style=\"left:" + Percent(label.At, width) + "\">" +
             label.Text + "</span>\n";
  }

  // The rules of thinning, the coarsest first: at a width the finest level
  // that fits wins, its rule coming last.
  const double frameRem = axisRem + rightRem + 2 * kPadRem + kScrollRem;
  out.Style = ".chart .xl{display:none}.chart .v" + IntToStr(kLevels - 1) + "{display:block}\n";
  for (int level = kLevels - 2; level >= 0; --level) {
    if (labels.Needs[level] == 0) continue;
    out.Style += "@media (min-width:" + Tenths(labels.Needs[level] + frameRem) +
                 "em){.chart .xl{display:none}.chart .v" + IntToStr(level) + "{display:block}" +
                 (level < 3 ? ".chart .yr{top:1.3em}.chart .ticks{height:2.8em}" : "") + "}\n";
  }
  for (size_t i = 0; i < cuts.size(); ++i) {
    if (cutNeeds[i] == 0 || cutNeeds[i] > plotMost) continue;
    out.Style += "@media (max-width:" + Tenths(cutNeeds[i] + frameRem) + "em){.chart .c" +
                 IntegerText(static_cast<int64_t>(i)) + "{display:none}}\n";
  }
  // A few months do not stretch their bars over the whole width.
  out.Style += ".chart .plot,.chart .ticks,.chart .xname{margin-left:" + Tenths(axisRem) +
               "rem;margin-right:" +
               Tenths(rightRem) + "rem;max-width:" +
               Tenths(kWidestSlotRem * static_cast<double>(std::max<int64_t>(frame.Slots, 1))) +
               "rem}\n";

  const bool cutUp = std::any_of(cuts.begin(), cuts.end(), [](const CutBar& c) { return c.Up; });
  const bool cutDown = std::any_of(cuts.begin(), cuts.end(), [](const CutBar& c) { return !c.Up; });
  // The figures are in the table by month: a reader of the page's text is
  // spared the picture's labels.
  out.Markup = "<figure class=\"chart" + std::string(cutUp ? " cutup" : "") +
               (twoRows[1] ? " cutup2" : "") + (cutDown ? " cutdown" : "") +
               (twoRows[0] ? " cutdown2" : "") + "\">\n";
  out.Markup += "<figcaption>Cost per month, in the currency unit of the logs, " +
                months.front().Key +
                (months.size() > 1 ? " to " + months.back().Key : std::string()) +
                "</figcaption>\n";
  out.Markup += "<div class=\"plot\" aria-hidden=\"true\">\n" + svg + values + cutLabels +
                "</div>\n<div class=\"ticks\" aria-hidden=\"true\">\n" + ticks +
                "</div>\n<div class=\"xname\" aria-hidden=\"true\">month</div>\n</figure>\n";
  if (!cutNotes.empty()) {
    std::string list;
    for (size_t i = 0; i < cutNotes.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == cutNotes.size() ? " and " : ", ") + cutNotes[i];
    }
    notes += "<p class=\"note\">Cut off where the axis ends, so that the other months show: " +
             list + ".</p>\n";
  }
  if (!frame.Folds.empty()) {
    std::string list;
    for (size_t i = 0; i < frame.Folds.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == frame.Folds.size() ? " and " : ", ") +
              months[frame.Folds[i].FirstMonth].Key + " to " +
              months[frame.Folds[i].LastMonth].Key;
    }
    notes += "<p class=\"note\">No calls from " + list +
             ": those months are left out of the chart (the shaded gap" +
             (frame.Folds.size() == 1 ? "" : "s") + ").</p>\n";
  }
  out.Markup += notes;
  return out;
}

// The width a table takes unfolded, in ems of the page's font.
double TableEms(const std::vector<double>& widest) {
  double ems = 0;
  for (const double w : widest) ems += w + 2 * kCellPadEm;
  return ems * kTableEm;
}

// The rules that fold a kind of table's rows onto two or three lines where
// it would not fit the window unfolded: a row's cells then lie in a grid of
// a few columns, the same in every row, so that the heads still stand over
// their cells; the font shrinks below its size only where even that would
// not fit, for a grid of gridEms.
std::string FoldedStyle(const std::string& table, const std::vector<double>& widest,
                        double gridEms, const std::string& rules) {
  const std::string t = "table." + table;
  return "@media screen and (max-width:" + Tenths(TableEms(widest) + 2 * kPadRem + kScrollRem) +
         "em){\n" + t + "," + t + " thead," + t + " tbody," + t + " tfoot," + t + " tr," + t +
         " th," + t + " td{display:block}\n" + t +
         " tr{display:grid;border-bottom:1px solid #e6e6e6}\n" + t + " th," + t +
         " td{border:none;padding:.15em .35em}\n" + t + " thead tr{border-bottom:2px solid #888}\n" +
         t + " tfoot tr{border-top:2px solid #888;border-bottom:none}\n" + t +
         "{font-size:min(.9375em,calc((100vw - 2.5rem) / " + Tenths(gridEms) + "))}\n" + rules +
         "}\n";
}

std::string FoldedStyles(const std::vector<double>& sums, const std::vector<double>& logs,
                         const std::vector<double>& checked) {
  const auto fr = [](double ems) { return "minmax(0," + Tenths(ems) + "fr)"; };
  const double pad = 2 * kCellPadEm;
  std::string s;
  // By month and the like: the key, calls and minutes over cost, kB in and
  // kB out.
  if (!sums.empty()) {
    const double c1 = std::max(sums[0], sums[3]) + pad, c2 = std::max(sums[1], sums[4]) + pad,
                 c3 = std::max(sums[2], sums[5]) + pad;
    s += FoldedStyle("sums", sums, c1 + c2 + c3 + 1,
                     ".sums tr{grid-template-columns:" + fr(c1) + " " + fr(c2) + " " + fr(c3) +
                         "}\n");
  }
  // The logs: the task and the log with its path on the host over the
  // counts. A path breaks where it must, a log's name not before its column
  // is as wide as the widest name, up to a limit.
  s += ".logs td:nth-child(2){min-width:" + Tenths(logs[1]) + "em}\n";
  double counts = logs[0];
  for (size_t i = 2; i < logs.size(); ++i) counts = std::max(counts, logs[i]);
  s += FoldedStyle("logs", logs, 4 * (counts + pad) + 1,
                   ".logs tr{grid-template-columns:repeat(4,minmax(0,1fr))}\n"
                   ".logs td:nth-child(2),.logs th:nth-child(2){grid-column:2/5;min-width:0;width:auto}\n");
  // The date-checked calls: the words and their time over the address and
  // whether it was taken.
  if (!checked.empty()) {
    const double w1 = std::max(checked[0], checked[2]) + pad,
                 w2 = std::max(checked[1], checked[3]) + pad;
    s += FoldedStyle("checked", checked, w1 + w2 + 1,
                     ".checked tr{grid-template-columns:" + fr(w1) + " " + fr(w2) +
                         "}\n.checked th[colspan],.checked tr.more td{grid-column:1/3}\n"
                         ".checked td:nth-child(2),.checked th:nth-child(2){white-space:normal}\n");
  }
  return s;
}

// The asked range as the filter applies it: from the start of the first
// day to the start of the last, that instant in it.
std::string AskedRange(const RunAsked& asked) {
  const int8_t offset = TimeZoneOffset();
  std::string text = AskedText(asked);
  const std::string from = IsoDate(offset, asked.DateFrom);
  const std::string to = IsoDate(offset, asked.DateTo);
  const std::string plain = "calls from " + from + " to the start of " + to;
  const std::string exact = "calls from the start of " + from + " to the start of " + to +
                            " (that instant included)";
  if (text.starts_with(plain)) text = exact + text.substr(plain.size());
  return text;
}

}  // namespace

std::string HtmlPage(const RunAsked& asked, const std::vector<LogFigures>& logs,
                     const CallTables& tables, const Nodelist* names) {
  const int8_t offset = TimeZoneOffset();
  const ExactSums& total = tables.Totals();
  const bool any = total.Calls > 0;
  std::string span;
  if (any) {
    const std::string first = IsoDate(offset, tables.FirstCall());
    const std::string last = IsoDate(offset, tables.LastCall());
    span = first == last ? first : first + " to " + last;
  }
  const std::string title = any ? "Call costs " + span : "Call costs: no calls";

  // The tables, as cells first: their widths lay the page out.
  struct Shown {
    std::string Title;
    Grid Cells;
  };
  std::vector<Shown> shown;
  if (any) {
    shown.push_back({"By month", SumsGrid("Month", tables.ByMonth(), total, nullptr)});
    shown.push_back({"By year", SumsGrid("Year", tables.ByYear(), total, nullptr)});
    ExactSums restNets;
    int64_t otherNets = 0;
    const std::vector<TableRow> nets = MostCostly(tables.ByNet(), restNets, otherNets);
    const TableRow netRow{"Other " + Plural(otherNets, "net", "nets"), restNets};
    shown.push_back({otherNets > 0 ? "By net (the " + IntegerText(kTopNodes) + " most costly)" : "By net",
                     SumsGrid("Net", nets, total, otherNets > 0 ? &netRow : nullptr)});
    ExactSums restNodes;
    int64_t otherNodes = 0;
    const std::vector<TableRow> nodes = tables.ByNode(restNodes, otherNodes);
    const TableRow nodeRow{"Other " + Plural(otherNodes, "node", "nodes"), restNodes};
    shown.push_back(
        {otherNodes > 0 ? "By node (the " + IntegerText(kTopNodes) + " most costly)" : "By node",
         SumsGrid("Node", nodes, total, otherNodes > 0 ? &nodeRow : nullptr)});
    // Each node's system and place under it, where a nodelist was read.
    if (names != nullptr && names->Count > 0) {
      for (const TableRow& row : nodes) {
        const std::optional<NodeEntry> entry = FindNode(*names, StrToAka(row.Key));
        std::string note = "not in the nodelist";
        if (entry) {
          note = std::string(entry->System);
          if (!entry->Location.empty()) note += ", " + std::string(entry->Location);
        }
        shown.back().Cells.Notes.push_back(note);
      }
    }
    shown.push_back({"By task", SumsGrid("Task", tables.ByTask(), total, nullptr)});
  }
  Grid logGrid;
  logGrid.Head = {"Task", "Log, and its path on this host", "Lines", "Calls taken",
                  "Lines not taken", "Date checks"};
  int64_t checks = 0;
  for (const LogFigures& log : logs) {
    char task[8];
    logGrid.Body.push_back({std::string(task, report::PutTask(task, log.Tag)), log.Name,
                            IntegerText(log.Lines), IntegerText(log.CallsTaken),
                            IntegerText(log.Lines - log.CallsTaken), IntegerText(log.DateChecks)});
    checks += log.DateChecks;
  }
  Grid checkedGrid;
  if (checks > 0) {
    checkedGrid.Head = {"In the log", "Taken as", "Address", "Taken"};
    for (const LogFigures& log : logs) {
      for (const DateCheckedCall& call : log.DateChecked) {
        checkedGrid.Body.push_back({call.DateWord + " " + call.TimeWord,
                                    LocalTimeText(offset, call.Timestamp), call.Address,
                                    call.Taken ? "yes" : "no"});
      }
    }
  }

  // Each kind of table folds where its widest no longer fits beside the
  // page's padding; the columns of the sums are as wide as the widest of
  // their tables'.
  std::vector<double> sumsWidest;
  for (const Shown& table : shown) {
    const std::vector<double> w = table.Cells.Widest();
    sumsWidest.resize(w.size(), 0.0);
    for (size_t i = 0; i < w.size(); ++i) sumsWidest[i] = std::max(sumsWidest[i], w[i]);
  }
  std::vector<double> logWidest = logGrid.Widest(true);
  logWidest[1] = std::max(std::min(logWidest[1], kLongestNameEm), kLeastPathEm);
  std::vector<double> checkedWidest;
  if (checks > 0) checkedWidest = checkedGrid.Widest(true);

  ChartHtml chart;
  if (any) chart = Chart(tables.MonthSpan(), tables.TopNodesByMonth(), names);

  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + title + "</title>\n<style>\n" + std::string(page::Style()) + chart.Style +
         FoldedStyles(sumsWidest, logWidest, checkedWidest) + "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>" + DatesWhole(title) + "</h1>\n";
  if (any) {
    out += "<p class=\"span\">" +
           DatesWhole(total.Calls == 1
                          ? "The call shown took place at " +
                                LocalTimeText(offset, tables.FirstCall())
                          : "The calls shown took place from " +
                                LocalTimeText(offset, tables.FirstCall()) + " to " +
                                LocalTimeText(offset, tables.LastCall())) +
           ", local time.</p>\n";
  }
  out += "<p class=\"asked\">Asked for: " + DatesWhole(Html(AskedRange(asked))) + ".</p>\n";
  out += "<p class=\"total\">" + Plural(total.Calls, "call", "calls") + ", " +
         IntegerText(total.Minutes) + " minutes, cost " + DecimalAmount(total.Cost) + ", " +
         IntegerText(total.KbIn) + " kB in, " + IntegerText(total.KbOut) + " kB out.</p>\n</header>\n";
  if (any) {
    out += "<section class=\"costs\">\n<h2>Cost per month</h2>\n" + chart.Markup + "</section>\n";
    out += "<div class=\"tables\">\n";
    for (const Shown& table : shown) out += SumsTableHtml(table.Title, table.Cells);
    out += "</div>\n";
  } else {
    out += "<p class=\"none\">No calls were taken from the logs with the range and filters "
           "asked for: there is no chart and there are no tables.</p>\n";
  }

  out += "<section class=\"table" + std::string(logs.size() <= kShortRows ? " short" : "") +
         "\">\n<h2>Logs read</h2>\n<table class=\"logs\">\n<thead>" + CellsHtml("th", logGrid.Head) +
         "</thead>\n<tbody>\n";
  for (size_t i = 0; i < logs.size(); ++i) {
    const std::vector<std::string>& row = logGrid.Body[i];
    out += "<tr><td>" + row[0] + "</td><td>" + Html(row[1]) + "<span class=\"host\">" +
           Html(HostPathText(logs[i].HostPath)) + "</span></td>";
    for (size_t k = 2; k < row.size(); ++k) out += "<td>" + row[k] + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</section>\n";

  if (checks > 0) {
    out += "<section class=\"table" +
           std::string(checkedGrid.Body.size() <= kShortRows ? " short" : "") +
           "\">\n<h2>Calls whose date and time read back otherwise</h2>\n"
           "<p class=\"note\">Their date and time words are no date of the mailer's form "
           "(dd.mm.yy hh:mm:ss of 1970 to 2037): the call was taken at the time they were read "
           "as, which may be another.</p>\n<table class=\"checked\">\n<thead>" +
           CellsHtml("th", checkedGrid.Head) + "</thead>\n";
    for (const LogFigures& log : logs) {
      if (log.DateChecks == 0) continue;
      char task[8];
      out += "<tbody>\n<tr><th colspan=\"4\" scope=\"rowgroup\">Task " +
             std::string(task, report::PutTask(task, log.Tag)) + ", " + Html(log.Name) + ": " +
             Plural(log.DateChecks, "call", "calls") + "</th></tr>\n";
      for (const DateCheckedCall& call : log.DateChecked) {
        out += CellsHtml("td", {call.DateWord + " " + call.TimeWord,
                                LocalTimeText(offset, call.Timestamp), call.Address,
                                call.Taken ? "yes" : "no"});
      }
      const int64_t more = log.DateChecks - static_cast<int64_t>(log.DateChecked.size());
      if (more > 0) {
        out += "<tr class=\"more\"><td colspan=\"4\">and " + Plural(more, "call", "calls") +
               " more of this log</td></tr>\n";
      }
      out += "</tbody>\n";
    }
    out += "</table>\n</section>\n";
  }
  out += "<footer>Made by " + Html(asked.Program) + ".</footer>\n</body>\n</html>\n";
  return out;
}

Output MakeHtmlOutput(const std::string& name) {
  const auto file = std::make_shared<platform::OutFile>();
  Output out;
  out.Option = "--html";
  out.Name = name;
  out.Check = [name] { platform::CheckOutput("--html", name); };
  out.NeedsTables = true;
  out.NeedsMonthNodes = true;
  out.Open = [file, name](const RunFacts&) { OpenOutput(name, *file); };
  out.Finish = [file](const RunFacts& facts, const CallTables* tables) {
    platform::WriteText(*file, HtmlPage(facts.Asked, facts.Logs, *tables, facts.Names));
    platform::FinishOutFile(*file);
  };
  out.PutInPlace = [file] { platform::CloseOutFile(*file); };
  return out;
}

}  // namespace tvx
