#include "costlog/costrecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <vector>

#include "unixdate/unixdate.h"

// Counts the heap allocations of this test program, so that the per-line
// conversions can be shown to make none.
namespace {
long allocations = 0;
}
void* operator new(size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using tvx::CostRecord;

TEST(CostRecord, WorkedExamples) {
  CostRecord r{};
  r.Timestamp = tvx::CallTimestamp("21.03.94", "09:15:02", 0);
  tvx::FillCallFields(r, "2:2454/101.0", "3", "148", "25", "7", true, 3);
  EXPECT_EQ(r.Timestamp, 764241302);  // 1994-03-21 09:15:02 UTC
  EXPECT_EQ(r.Cost, 148);
  EXPECT_EQ(r.KbIn, 25);
  EXPECT_EQ(r.KbOut, 7);
  EXPECT_EQ(r.Aka.Zone, 2);
  EXPECT_EQ(r.Aka.Net, 2454);
  EXPECT_EQ(r.Aka.Node, 101);
  EXPECT_EQ(r.Aka.Point, 0);
  EXPECT_EQ(r.Minutes, 3);
  EXPECT_EQ(r.TaskTag, 3);

  r.Timestamp = tvx::CallTimestamp("21.03.94", "09:20:40", 0);
  tvx::FillCallFields(r, "2:2454/101", "0", "0", "1", "0", true, 255);
  EXPECT_EQ(r.Timestamp, 764241640);
  EXPECT_EQ(r.Minutes, 1);
  EXPECT_EQ(r.Cost, 0);
  EXPECT_EQ(r.KbIn, 1);
  EXPECT_EQ(r.KbOut, 0);
  EXPECT_EQ(r.Aka.Node, 101);
  EXPECT_EQ(r.Aka.Point, 0);
  EXPECT_EQ(r.TaskTag, 255);
  tvx::FillCallFields(r, "2:2454/101", "0", "0", "1", "0", false, 255);
  EXPECT_EQ(r.Minutes, 0);

  // The offset is the caller's: one hour east is an hour earlier.
  EXPECT_EQ(tvx::CallTimestamp("21.03.94", "09:15:02", 1), 764241302 - 3600);
}

struct StampCase {
  const char* Date;
  const char* Time;
  uint16_t Year, Month, Day, Hour, Minute, Second;
};

// Fixed two-character fields, unchecked, the year as 1900 plus two digits.
TEST(CostRecord, TimestampFields) {
  const StampCase cases[] = {
      {"21.03.94", "09:15:02", 1994, 3, 21, 9, 15, 2},
      {"21.03.1994", "09:15:02", 1919, 3, 21, 9, 15, 2},
      {"01.01.00", "00:00:00", 1900, 1, 1, 0, 0, 0},
      {"1.3.94", "9:15:02", 1899, 65535, 65535, 65535, 65535, 2},
      {"-5.03.-5", "23x59y-1", 1895, 3, 65531, 23, 59, 65535},
      {"", "", 1899, 65535, 65535, 65535, 65535, 65535},
      {"29/02/96", "12-30-45", 1996, 2, 29, 12, 30, 45},
      {"31.12.99toolong", "23:59:59junk", 1999, 12, 31, 23, 59, 59},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Date << " " << c.Time);
    for (int8_t offset : {0, -5}) {
      EXPECT_EQ(tvx::CallTimestamp(c.Date, c.Time, offset),
                tvx::DateToUnixAt(offset, c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second));
    }
  }
}

struct NumberCase {
  const char* Minutes;
  uint16_t Changed;  // with the zero-minutes rule
  uint16_t Plain;    // with -CHNO
};

TEST(CostRecord, Minutes) {
  const NumberCase cases[] = {
      {"3", 3, 3},         {"0", 1, 0},     {"abc", 1, 0},         {"70000", 4464, 4464},
      {"-1", 65535, 65535}, {"65536", 1, 0}, {"$10", 16, 16},        {"", 1, 0},
      {" 5", 5, 5},         {"5 ", 1, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.Minutes);
    CostRecord r{};
    tvx::FillCallFields(r, "2:240/5", c.Minutes, "0", "0", "0", true, 1);
    EXPECT_EQ(r.Minutes, c.Changed);
    tvx::FillCallFields(r, "2:240/5", c.Minutes, "0", "0", "0", false, 1);
    EXPECT_EQ(r.Minutes, c.Plain);
  }
}

TEST(CostRecord, CostAndKilobytes) {
  CostRecord r{};
  tvx::FillCallFields(r, "2:240/5", "1", "-148", "abc", "2147483647", true, 1);
  EXPECT_EQ(r.Cost, -148);
  EXPECT_EQ(r.KbIn, 0);
  EXPECT_EQ(r.KbOut, 2147483647);
  tvx::FillCallFields(r, "2:240/5", "1", "1.48", "-0", "2147483648", true, 1);
  EXPECT_EQ(r.Cost, 0);
  EXPECT_EQ(r.KbIn, 0);
  EXPECT_EQ(r.KbOut, 0);
}

TEST(CostRecord, LineConversionsMakeNoAllocation) {
  const long before = allocations;
  CostRecord r{};
  r.Timestamp = tvx::CallTimestamp("21.03.94", "09:15:02", 0);
  tvx::FillCallFields(r, "12345:12345/12345.12345@somedomain", "3", "148", "25", "7", true, 3);
  const bool listed = tvx::AkaInList(r.Aka, "1:2/3;;12345:12345/12345.12;2:240");
  const long after = allocations;
  EXPECT_EQ(after, before);
  EXPECT_TRUE(listed);
  EXPECT_EQ(r.Aka.Point, 12345);
}

std::vector<const CostRecord*> visited;
void Visit(void* item) { visited.push_back(static_cast<const CostRecord*>(item)); }

TEST(CostTree, OrdersByTimestampSigned) {
  std::vector<CostRecord> records(6);
  const tvx::UnixTime stamps[] = {0, -3600, INT_MAX, INT_MIN, 764241302, -3600};
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].Timestamp = stamps[i];
    records[i].TaskTag = static_cast<uint8_t>(i);
  }
  tvx::CostTree tree;
  std::string placed;
  for (CostRecord& r : records) placed += tree.Insert(&r) ? 'y' : 'n';
  EXPECT_EQ(placed, "yyyyyn");
  visited.clear();
  tree.ForEach(Visit);
  std::vector<tvx::UnixTime> order;
  for (const CostRecord* r : visited) order.push_back(r->Timestamp);
  EXPECT_EQ(order, (std::vector<tvx::UnixTime>{INT_MIN, -3600, 0, 764241302, INT_MAX}));
  EXPECT_EQ(visited[1]->TaskTag, 1);  // the record read first stays
  // Other fields take no part.
  CostRecord key{};
  key.Timestamp = 0;
  key.Cost = 99;
  EXPECT_EQ(tree.Compare(&key, &records[0]), 0);
  EXPECT_EQ(tree.Compare(&records[1], &records[0]), -1);
  EXPECT_EQ(tree.Compare(&records[2], &records[3]), 1);
}

}  // namespace
