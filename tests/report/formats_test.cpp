// Every kind of output written to memory: a format is its bytes alone, with
// no file, no directory and no state of a run behind it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "costlog/aka.h"
#include "fixture.h"
#include "report/report.h"
#include "written.h"

namespace {

using tvx::CostRecord;

class FormatsTest : public tvxtest::ModuleTest {};

TEST_F(FormatsTest, EveryKindWritesAFewCallsToMemory) {
  // The dates below are made and printed under the same zone setting, so a TZ from the caller's
  // environment must not reach either conversion.
  unsetenv("TZ");
  // Together the calls make the totals looked for below: 148 + 1234 - 105 = 1277 hundredths, 3 +
  // 12 + 0 = 15 minutes, 335 kB in and 50 kB out. The third call brings in a refund, a second
  // month and the tag 255, which is written as PVT.
  CostRecord calls[] = {
      {tvx::DateToUnix(1994, 3, 21, 9, 15, 2), 148, 25, 7, tvx::StrToAka("2:2454/101.0"), 3, 3, false},
      {tvx::DateToUnix(1994, 3, 22, 18, 1, 30), 1234, 310, 42, tvx::StrToAka("2:240/5.0"), 12, 12,
       false},
      {tvx::DateToUnix(1994, 4, 1, 0, 0, 0), -105, 0, 1, tvx::StrToAka("1:1/1.2"), 0, 255, false},
  };
  struct Row {
    const char* Kind;
    tvx::OutputFormat (*Format)();
    std::vector<std::string> Holds;  // in this order
  };
  const Row rows[] = {
      {"report", tvx::ReportFormat,
       {"Line Date     Time      AKA ",
        "  3  21.03.94 09:15:02  2:2454/101.0            3     1.48        25         7\r\n",
        " 12  22.03.94 18:01:30  2:240/5.0              12    12.34       310        42\r\n",
        "PVT  01.04.94 00:00:00  1:1/1.2                 0    -1.05         0         1\r\n",
        " Total:      3                                 15    12.77       335        50\r\n",
        std::string(79, '=') + "\r\n"}},
      {"csv", tvx::CsvFormat,
       {"time,task,address,minutes,cost,kb_in,kb_out,date_checked,system",
        "1994-03-21T09:15:02,3,2:2454/101.0,3,1.48,25,7,0,",
        "1994-03-22T18:01:30,12,2:240/5.0,12,12.34,310,42,0,",
        "1994-04-01T00:00:00,PVT,1:1/1.2,0,-1.05,0,1,0,"}},
      {"json", tvx::JsonFormat,
       {"\"calls\": [", "\"time\":\"1994-03-21T09:15:02\"", "\"cost\":-1.05,\"cents\":-105",
        "\"totals\": {\"calls\": 3, \"minutes\": 15, \"cost\": 12.77, \"cents\": 1277, \"kb_in\": 335, \"kb_out\": 50}",
        "{\"month\": \"1994-04\"", "}\n"}},
      {"summary", tvx::SummaryFormat,
       {"Month", "1994-03", "1994-04", "Total                      3         15         12.77"}},
      {"page", tvx::PageFormat, {"<!DOCTYPE html>", "1994-03", "12.77", "</html>"}},
  };
  for (const Row& row : rows) {
    // Each format gets a tree of its own, filled from the same records. Insert returns false for a
    // call the tree already has, so the assertion also proves that the three calls count as
    // different.
    tvx::CostTree tree;
    for (CostRecord& call : calls) ASSERT_TRUE(tree.Insert(&call));
    const std::string text = tvxtest::Written(row.Format(), tree);
    size_t at = 0;
    for (const std::string& part : row.Holds) {
      // The search starts behind the part found before, which is what enforces the order: in the
      // page, "12.77" counts only if it stands after "1994-03". Text between two parts is not
      // checked.
      const size_t found = text.find(part, at);
      ASSERT_NE(found, std::string::npos) << row.Kind << " lacks, or has out of order: " << part
                                          << "\n" << text;
      // Stepping over the whole part keeps two entries from matching the same bytes.
      at = found + part.size();
    }
  }
}

}  // namespace
