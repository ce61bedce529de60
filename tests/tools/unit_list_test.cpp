// The units as options name them, and what the status line says of a muted
// set: a channel with its drums, a drum with its channel, the shorter of
// what is muted and what is heard.
#include <gtest/gtest.h>

#include <string>

#include "tools/unit_list.h"

namespace {

TEST(UnitList, MuteAndSoloAreToldAsTheyAreHeard) {
  struct Case {
    const char* option;
    const char* list;
    const char* told;
  };
  const Case cases[] = {
      {"--mute", "1", "mute 1"},
      {"--mute", "2,5,BD", "mute 2,5,bd"},
      {"--mute", "8,sd", "mute 8"},             // the snare is channel 8's: silent already
      {"--mute", "1-5", "solo 6-9"},
      {"--mute", "1-9", "mute all"},
      {"--mute", "bd,sd,tt,cy,hh", "mute bd,sd,tt,cy,hh"},
      {"--solo", "3", "solo 3"},
      {"--solo", "8", "solo 8"},
      {"--solo", "sd", "solo sd"},
      {"--solo", "sd,hh", "solo 8"},            // both of channel 8's drums: the channel
      {"--solo", "bd", "solo 7"},               // channel 7 plays no other drum
      {"--solo", "1,3,tt", "solo 1,3,tt"},
      {"--solo", "1-9", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.list);
    const std::string list = c.list;
    const bool solo = std::string(c.option) == "--solo";
    uint16_t muted = 0;
    std::string why;
    ASSERT_TRUE(MutedByOptions(solo ? nullptr : &list, solo ? &list : nullptr, &muted, &why)) << why;
    EXPECT_EQ(MuteText(muted), c.told);
  }
}

}  // namespace
