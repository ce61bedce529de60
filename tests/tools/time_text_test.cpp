#include "tools/time_text.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeText, EachFormatRoundsOrCutsAsItSays) {
  struct Case {
    double seconds;
    const char* minutes, *tenths, *decimal;
  };
  const Case cases[] = {
      {0, "0:00", "0:00.0", "0.00"},
      {9.04, "0:09", "0:09.0", "9.04"},
      {59.94, "0:59", "0:59.9", "59.94"},
      {59.96, "0:59", "1:00.0", "59.96"},  // the tenths carry into the minute; whole seconds are cut
      {75.9, "1:15", "1:15.9", "75.90"},
      {599.99, "9:59", "10:00.0", "599.99"},
      {3600, "60:00", "60:00.0", "3600.00"},  // minutes go on past the hour
      {14445.26, "240:45", "240:45.3", "14445.26"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinutesSeconds(c.seconds), c.minutes) << c.seconds;
    EXPECT_EQ(MinutesSecondsTenths(c.seconds), c.tenths) << c.seconds;
    EXPECT_EQ(DecimalSeconds(c.seconds), c.decimal) << c.seconds;
  }
}

}  // namespace
