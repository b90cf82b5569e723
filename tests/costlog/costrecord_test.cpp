/*
 * Checks how a line of a cost log becomes a CostRecord and how a CostTree orders and refuses
 * records. CallTimestamp turns the date and time words into a time, and FillCallFields turns the
 * remaining words into the other fields. The last two tests read the same line twice, through
 * SplitWords and through ReadPlainCallLine, and compare the records field by field. The replaced
 * allocation functions, or the hook under ThreadSanitizer, feed one counter that a single test
 * reads before and after converting a line.
 */
#include "costlog/costrecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "support/words.h"
#include "testutil.h"
#include "unixdate/unixdate.h"

// Counts the heap allocations of this test program, so that the per-line
// conversions can be shown to make none. ThreadSanitizer's runtime has the
// allocation itself: there its hook counts.
namespace {
// It runs from program start and is not reset, so only the difference between two readings means
// anything.
long allocations = 0;
}
#ifdef TVXTEST_TSAN
#include <sanitizer/allocator_interface.h>
namespace {
void CountAllocation(const volatile void*, size_t) { ++allocations; }
// An initializer of a namespace variable, so the hook is in place before main runs the tests. The
// null second argument means that frees are not reported.
const int hooked = __sanitizer_install_malloc_and_free_hooks(CountAllocation, nullptr);
}  // namespace
#else
// malloc(0) may return null, which would be taken here for a lack of memory and thrown as
// bad_alloc. Asking for one byte instead gives even an empty request a pointer of its own.
void* operator new(size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Passing the call on to the single-object form counts it once; a second increment here would
// count each array twice.
void* operator new[](size_t size) { return operator new(size); }
// The form that must not throw: a failed malloc goes back to the caller as null, and the attempt
// is counted all the same.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Memory from the operators above comes from malloc, so every form of delete has to end in free.
// The sized forms ignore the size, which free does not need.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

using tvx::CostRecord;

TEST(CostRecord, WorkedExamples) {
  CostRecord r{};
  r.Timestamp = tvx::CallTimestamp("21.03.94", "09:15:02", 0);
  // The words go in the order of the line: address, minutes, cost, kilobytes in, kilobytes out.
  // FillCallFields leaves Timestamp alone, which is why it is set separately and still checked
  // after the fill.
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

  // The same record is filled again without being cleared, so the zero cost below proves that the
  // old 148 is overwritten. The time is 5 minutes 38 seconds after the first, hence 338 more:
  // 764241302 + 338 = 764241640.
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
  // Only the flag differs from the fill before: with it, zero minutes become 1; without it they
  // stay 0.
  tvx::FillCallFields(r, "2:2454/101", "0", "0", "1", "0", false, 255);
  EXPECT_EQ(r.Minutes, 0);

  // The offset is the caller's: one hour east is an hour earlier.
  EXPECT_EQ(tvx::CallTimestamp("21.03.94", "09:15:02", 1), 764241302 - 3600);
}

// The expected fields are unsigned 16-bit numbers, as DateToUnixAt is given them. A field that
// reads as -1 is therefore written 65535, and -5 is written 65531.
struct StampCase {
  const char* Date;
  const char* Time;
  uint16_t Year, Month, Day, Hour, Minute, Second;
};

// Fixed two-character fields, unchecked; in a date word of at most eight
// characters the years 00 to 37 are 2000 to 2037, any other year is 1900
// plus its two digits.
TEST(CostRecord, TimestampFields) {
  // The fields sit at characters 1-2, 4-5 and 7-8, whatever stands between them. In "21.03.1994"
  // the year field is "19", and ten characters rule out the 2000s, so the year is 1919. In
  // "1.3.94" the day field is "1." and the month field ".9", both unreadable and so -1; nothing is
  // left for the year, which becomes 1900 - 1 = 1899.
  const StampCase cases[] = {
      {"21.03.94", "09:15:02", 1994, 3, 21, 9, 15, 2},
      {"21.03.1994", "09:15:02", 1919, 3, 21, 9, 15, 2},
      {"01.01.00", "00:00:00", 2000, 1, 1, 0, 0, 0},
      {"23.12.26", "14:00:00", 2026, 12, 23, 14, 0, 0},
      {"31.12.37", "23:59:59", 2037, 12, 31, 23, 59, 59},
      {"29.02.38", "00:00:00", 1938, 2, 29, 0, 0, 0},
      {"15.06.45", "10:00:00", 1945, 6, 15, 10, 0, 0},
      {"01.01.00x", "00:00:00", 1900, 1, 1, 0, 0, 0},
      {"01.01.2026", "00:00:00", 1920, 1, 1, 0, 0, 0},
      {"1.3.94", "9:15:02", 1899, 65535, 65535, 65535, 65535, 2},
      {"-5.03.-5", "23x59y-1", 1895, 3, 65531, 23, 59, 65535},
      {"", "", 1899, 65535, 65535, 65535, 65535, 65535},
      {"29/02/96", "12-30-45", 1996, 2, 29, 12, 30, 45},
      {"31.12.99toolong", "23:59:59junk", 1999, 12, 31, 23, 59, 59},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Date << " " << c.Time);
    // Both sides get the same offset, so a case fails only over the fields read from the words.
    // The second offset shows that a negative one is passed on as well.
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
  // The number is cut to 16 bits before the zero rule looks at it: 70000 - 65536 = 4464, while
  // 65536 becomes 0 and then counts as 1. A leading $ marks hexadecimal, so "$10" is 16. A blank
  // in front is allowed, but one behind makes the text unreadable, which gives 0.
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
  // Unlike minutes, these fields are signed and 32 bits wide, so a negative cost is kept.
  // 2147483647 is the largest value that fits; one more, in the second fill, gives 0 and does not
  // wrap. "1.48" is no whole number and gives 0 too.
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
  // The address has 34 characters, more than the usual std::string keeps inside itself, so a
  // temporary string made from it on the way would show in the count.
  tvx::FillCallFields(r, "12345:12345/12345.12345@somedomain", "3", "148", "25", "7", true, 3);
  // The third entry is the one that matches. It ends in .12 while the point is 12345, so a pattern
  // need only be the beginning of the address. The empty second entry must do no harm.
  const bool listed = tvx::AkaInList(r.Aka, "1:2/3;;12345:12345/12345.12;2:240");
  // Read before the first EXPECT, because the test macros may allocate memory themselves and would
  // spoil the difference.
  const long after = allocations;
  EXPECT_EQ(after, before);
  EXPECT_TRUE(listed);
  EXPECT_EQ(r.Aka.Point, 12345);
}

// ForEach hands its callback nothing but the item, so a plain function has to collect into a
// variable outside itself. Clear it before a walk, or the items of an earlier one stay in front.
std::vector<const CostRecord*> visited;
void Visit(void* item) { visited.push_back(static_cast<const CostRecord*>(item)); }

TEST(CostTree, OrdersByTimestampSigned) {
  std::vector<CostRecord> records(8);
  // The two extremes would overflow if times were compared by subtraction, and INT_MIN must come
  // first, which an unsigned comparison would get wrong.
  const tvx::UnixTime stamps[] = {0, -3600, INT_MAX, INT_MIN, 764241302, -3600, -3600, 0};
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].Timestamp = stamps[i];
    records[i].TaskTag = static_cast<uint8_t>(i);
  }
  // Another call in the second of record 1; one that repeats record 1 but
  // for its task; another call in the second of record 0.
  records[5].Cost = 5;
  records[7].KbOut = 1;
  tvx::CostTree tree;
  std::string placed;
  for (CostRecord& r : records) placed += tree.Insert(&r) ? 'y' : 'n';
  // The one refusal is record 6, which equals record 1 in all but its task. Records 5 and 7 share
  // a time with an earlier record but differ in another field, so they are placed.
  EXPECT_EQ(placed, "yyyyyyny");
  visited.clear();
  tree.ForEach(Visit);
  std::vector<int> order;
  for (const CostRecord* r : visited) order.push_back(r->TaskTag);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 5, 0, 7, 4, 2}));  // a second's calls as placed
  // The task and the date check's flag take no part; every other field
  // does.
  CostRecord key = records[0];
  key.TaskTag = 99;
  key.DateChecked = !records[0].DateChecked;
  EXPECT_EQ(tree.Compare(&key, &records[0]), 0);
  // Key is a different object from records[0] and is still refused: what counts is the fields, not
  // the address of the record.
  EXPECT_FALSE(tree.Insert(&key));
  key.Cost = 99;
  // Within one second a difference in another field gives 1 for the record passed first, here with
  // cost 99 against 0.
  EXPECT_EQ(tree.Compare(&key, &records[0]), 1);
  EXPECT_EQ(tree.Compare(&records[1], &records[0]), -1);
  EXPECT_EQ(tree.Compare(&records[2], &records[3]), 1);
}

}  // namespace

namespace plain {

// What the word-by-word reading makes of a line: whether it is a call line
// (eight words) and its record.
bool WordByWord(std::string_view line, int8_t offset, CostRecord& r, bool changeZero) {
  tvx::WordSpans w;
  if (tvx::SplitWords(line, w) != 8) return false;
  // Cleared only once the line has proved to be a call, so a refused line leaves r as the caller
  // had it. Clearing also keeps values of an earlier line out of the comparison.
  r = CostRecord{};
  r.Timestamp = tvx::CallTimestamp(w.Word[0], w.Word[1], offset);
  tvx::FillCallFields(r, w.Word[2], w.Word[3], w.Word[4], w.Word[5], w.Word[6], changeZero, 7);
  return true;
}

// The counterpart of WordByWord, with the same task 7. It takes no offset because that belongs to
// the reader, and the time in call is already complete.
bool OnePass(std::string_view line, tvx::CallLineReader& reader, CostRecord& r, bool changeZero) {
  tvx::PlainCall call;
  if (!tvx::ReadPlainCallLine(line, reader, call)) return false;
  r = CostRecord{};
  r.Timestamp = call.Timestamp;
  tvx::SetPlainCallFields(r, call, changeZero, 7);
  return true;
}

// DateChecked is not compared, as neither way of reading here runs the date check. EXPECT rather
// than ASSERT lets one run name every field that differs.
void ExpectSame(const CostRecord& a, const CostRecord& b) {
  EXPECT_EQ(a.Timestamp, b.Timestamp);
  EXPECT_EQ(a.Aka.Zone, b.Aka.Zone);
  EXPECT_EQ(a.Aka.Net, b.Aka.Net);
  EXPECT_EQ(a.Aka.Node, b.Aka.Node);
  EXPECT_EQ(a.Aka.Point, b.Aka.Point);
  EXPECT_EQ(a.Minutes, b.Minutes);
  EXPECT_EQ(a.Cost, b.Cost);
  EXPECT_EQ(a.KbIn, b.KbIn);
  EXPECT_EQ(a.KbOut, b.KbOut);
  EXPECT_EQ(a.TaskTag, b.TaskTag);
}

}  // namespace plain

TEST(PlainCallLine, TakesTheUsualLineAndLeavesTheRest) {
  // The flag says only whether the one pass takes the line. False does not mean a bad line: one
  // with $3 or -3 minutes is still a call for the word reading. Numbers of nine digits are taken,
  // and the ten digits of 1410000000 are left.
  struct Case {
    const char* line;
    bool plain;
  } cases[] = {
      {"01.01.94 00:02:00 2:2426/81 3 141 180 106 0", true},
      {"29.02.96 23:59:59 2:2426/81.5@net 0 0 0 0 X", true},
      {"31.12.99 12:00:00   1:2/3    7  8  9  10 flag   ", true},
      {"01.01.70 00:00:00 65535:65535/65535.65535 999999999 1 2 3 0", true},
      {"01.01.94 00:02:00 2:2426/81 3 141 180 106", false},       // seven words
      {"01.01.94 00:02:00 2:2426/81 3 141 180 106 0 x", false},   // nine
      {" 01.01.94 00:02:00 2:2426/81 3 141 180 106 0", false},    // a leading blank
      {"01.01.94 00:02:00 2:2426/81 3 1410000000 180 106 0", false},
      {"01.01.94 00:02:00 2:2426/81 -3 141 180 106 0", false},
      {"01.01.94 00:02:00 2:2426/81 $3 141 180 106 0", false},
      {"01.01.94 00:02:00 2:2426/81.1@averyveryvery.long 3 1 1 1 0", false},  // 30 > 23
      {"29.02.95 00:02:00 2:2426/81 3 141 180 106 0", false},     // no such day
      {"01.13.94 00:02:00 2:2426/81 3 141 180 106 0", false},
      {"01.01.00 00:02:00 2:2426/81 3 141 180 106 0", true},      // 2000
      {"29.02.24 23:59:59 2:2426/81 3 141 180 106 0", true},
      {"31.12.37 23:59:59 2:2426/81 3 141 180 106 0", true},
      {"01.01.38 00:02:00 2:2426/81 3 141 180 106 0", false},     // 1938
      {"29.02.38 00:02:00 2:2426/81 3 141 180 106 0", false},
      {"01.01.94 24:00:00 2:2426/81 3 141 180 106 0", false},
      {"1.1.94 00:02:00 2:2426/81 3 141 180 106 0", false},
      {"01.01.94  00:02:00 2:2426/81 3 141 180 106 0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A new reader for each line, so that no day kept from an earlier case can decide this one.
    tvx::CallLineReader reader;
    CostRecord one{}, words{};
    EXPECT_EQ(plain::OnePass(c.line, reader, one, true), c.plain);
    // Lines that were left are not compared, since the word reading may refuse them as well, for
    // example those with seven or nine words.
    if (c.plain) {
      ASSERT_TRUE(plain::WordByWord(c.line, 0, words, true));
      plain::ExpectSame(one, words);
    }
  }
}

// Lines near the usual shape, read one after the other by one reader (its
// day is kept between lines), at several offsets: whatever the one pass
// takes, it reads exactly as the words do, and the date check would have
// nothing to say.
TEST(PlainCallLine, AgreesWithTheWordsOnNearlyUsualLines) {
  // A fixed start value, so a line that fails turns up again when the same program is run again.
  // Unsigned arithmetic wraps by definition, and the generator relies on that.
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The lowest bits of such a generator repeat after very few steps, so they are shifted out
    // before the remainder is taken.
    return (seed >> 8) % n;
  };
  const auto digits = [&](int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + next(10));
    return s;
  };
  const auto two = [](unsigned v) {
    return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
  };
  // Among them are the first values beyond 16 and 32 bits, and a one written with ten digits. The
  // empty entry leaves only blanks, so the line loses a word.
  const char* const odd[] = {"-5", "+5", "$1F", "1a", "", "0000000001", "4294967296", "65536"};
  const char* const akas[] = {"2:2426/81", "2:2426/81.7", "2:2426/81.7@dom.net", "2:240/5@dom",
                              "2:240/5@d.n", "1:2", "2:240/5.", ":240/5", "2:/5",
                              "123456:1/2", "2:240/5.1.2", "x", "1:2/3@twentythreecharsxx"};
  int taken = 0, left = 0;
  for (const int8_t offset : {0, -5, 1, 12}) {
    // The reader is kept for all lines of one offset and replaced with the offset, because a day
    // it has kept belongs to the offset it was computed for.
    tvx::CallLineReader reader;
    reader.Offset = offset;
    for (int i = 0; i < 40000; ++i) {
      std::string line;
      if (next(40) == 0) line += ' ';
      // Days near and beyond the ends of the months and of 1970 to 2037.
      const unsigned day = next(20) == 0 ? next(100) : 1 + next(31);
      const unsigned month = next(20) == 0 ? next(100) : 1 + next(12);
      // 70 + 0..67 gives 70 to 137, and the remainder turns 100 to 137 into 00 to 37. A draw of
      // 45, for instance, gives 115 and so the year 15, meaning 2015.
      const unsigned year = next(10) == 0 ? next(100) : (70 + next(68)) % 100;
      line += two(day) + (next(50) == 0 ? "/" : ".") + two(month) + "." + two(year);
      line += next(50) == 0 ? "  " : " ";
      const unsigned hour = next(20) == 0 ? next(100) : next(24);
      line += two(hour) + ":" + two(next(20) == 0 ? next(100) : next(60)) + ":" +
              two(next(20) == 0 ? next(100) : next(60));
      line += " ";
      if (next(4) == 0) {
        line += akas[next(sizeof akas / sizeof *akas)];
      } else {
        // Up to five digits reach 99999, beyond the 65535 that a 16-bit part can hold, so some of
        // these addresses do not fit.
        line += digits(1 + static_cast<int>(next(5))) + ":" + digits(1 + static_cast<int>(next(5))) +
                "/" + digits(1 + static_cast<int>(next(5)));
        if (next(2) == 0) line += "." + digits(1 + static_cast<int>(next(5)));
      }
      for (int k = 0; k < 4; ++k) {
        line += next(30) == 0 ? "   " : " ";
        line += next(15) == 0 ? std::string(odd[next(sizeof odd / sizeof *odd)])
                              : digits(1 + static_cast<int>(next(10)));
      }
      // Without a tail the line has only seven words, and "extra" makes nine. The tab is no
      // separator, so it becomes part of the last word.
      const unsigned tail = next(20);
      if (tail != 0) line += " " + std::to_string(next(2));
      if (tail == 1) line += " extra";
      if (tail == 2) line += "  ";
      if (tail == 3) line += "\t";

      SCOPED_TRACE(line);
      const bool changeZero = next(2) == 0;
      CostRecord one{}, words{};
      // Leaving a line is always allowed and proves nothing, so it is only counted. What must hold
      // is that no line is taken and read wrongly.
      if (!plain::OnePass(line, reader, one, changeZero)) {
        ++left;
        continue;
      }
      ++taken;
      tvx::WordSpans w;
      ASSERT_TRUE(plain::WordByWord(line, offset, words, changeZero));
      // WordByWord keeps its words to itself, so the line is split once more to get the date and
      // time for the check below.
      ASSERT_EQ(tvx::SplitWords(line, w), 8);
      EXPECT_TRUE(tvx::IsPlainDateTime(w.Word[0], w.Word[1]));
      plain::ExpectSame(one, words);
    }
  }
  // Both kinds of line occur often enough for the comparison to mean something.
  EXPECT_GT(taken, 20000);
  EXPECT_GT(left, 20000);
}
