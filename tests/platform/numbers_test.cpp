/*
 * Feeds a table of decimal and $-prefixed hexadecimal texts to TextToNumber and checks both its
 * result and the position it hands back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/numbers.h"

namespace {

TEST(TextToNumberTest, ValuesAndErrorPositions) {
  struct Case {
    std::string text;
    // Hexadecimal fills all 32 bits, so $FFFFFFFF is -1 and -$FFFFFFFF is 1; a refused text gives
    // 0.
    int32_t value;
    // 0 for success, else the 1-based place of the refused character: "12a" gives 3, and "-",
    // which ends too early, gives 2.
    int errorPos;
  } cases[] = {
      {"0", 0, 0},
      {"123", 123, 0},
      {"  -45", -45, 0},
      {"+7", 7, 0},
      {"0001", 1, 0},
      {"2147483647", INT32_MAX, 0},
      {"-2147483648", INT32_MIN, 0},
      {"2147483648", 0, 10},
      {"-2147483649", 0, 11},
      {"99999999999", 0, 10},
      {"$FF", 255, 0},
      {"$ff", 255, 0},
      {"-$10", -16, 0},
      {"$7FFFFFFF", INT32_MAX, 0},
      {"$FFFFFFFF", -1, 0},
      {"$80000000", INT32_MIN, 0},
      {"-$80000000", INT32_MIN, 0},
      {"-$FFFFFFFF", 1, 0},
      {"$000000001", 1, 0},
      {"$100000000", 0, 10},
      {"", 0, 1},
      {"   ", 0, 4},
      {"-", 0, 2},
      {"  +", 0, 4},
      {"$", 0, 2},
      {"-$", 0, 3},
      {"12a", 0, 3},
      {"1 ", 0, 2},
      {" x", 0, 2},
      {"$G", 0, 2},
      {"$1G", 0, 3},
      {"- 1", 0, 2},
      {"+-1", 0, 2},
      {"\t1", 0, 1},
      {"1$", 0, 2},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a call that leaves pos unset fails even where 0 is due.
    int pos = -1;
    EXPECT_EQ(tvx::platform::TextToNumber(c.text, pos), c.value) << '"' << c.text << '"';
    EXPECT_EQ(pos, c.errorPos) << '"' << c.text << '"';
  }
}

}  // namespace
