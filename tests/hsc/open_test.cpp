// Opening a module through the library: what hsctool refuses, with its
// messages; what info warns of, as warnings; the facts info reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "hsc/hsc.h"
#include "tests/common/module_builder.h"
#include "tests/hsc/render.h"

namespace {

// A file the library refuses gets the code and the line hsctool render
// gives for it; nothing blocks on a FIFO.
TEST(HscOpen, WhatCannotBeAModuleIsRefusedAsRenderRefusesIt) {
  // Each bad path goes through the library and through hsctool render, so that the code, the full
  // message and a message cut short are checked on the same file.
  ScratchDir dir;
  // 70,000 bytes is over the 65,535 a module may have.
  dir.Write("huge.hsc", 70000);
  mkdir((dir / "folder.hsc").c_str(), 0755);
  // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the test.
  mkfifo((dir / "fifo.hsc").c_str(), 0644);
  struct Case {
    std::string path;
    int code;
  };
  const Case cases[] = {{dir / "missing.hsc", HSC_ERROR_OPEN},
                        {dir / "folder.hsc", HSC_ERROR_NOT_A_FILE},
                        {dir / "fifo.hsc", HSC_ERROR_NOT_A_FILE},
                        {dir / "huge.hsc", HSC_ERROR_TOO_LARGE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int error = HSC_OK;
    char message[512] = "unset";
    EXPECT_EQ(hsc_open_file(c.path.c_str(), &error, message, sizeof message), nullptr);
    EXPECT_EQ(error, c.code);
    EXPECT_FALSE(RunHsctool({"render", c.path, "-o", dir / "out.wav"}, "/dev/null", dir / "err"));
    // The tool adds its prefix and the newline; the words between must be the library's message
    // exactly.
    EXPECT_EQ("hsctool render: " + std::string(message) + "\n", ReadText(dir / "err"));
    EXPECT_STRNE(hsc_error_text(error), hsc_error_text(HSC_OK));
    char small[8];
    EXPECT_EQ(hsc_open_file(c.path.c_str(), nullptr, small, sizeof small), nullptr);
    // Eight bytes hold seven characters and the closing zero, so the first seven of the full
    // message are expected. The null error pointer in this call shows that the code need not be
    // asked for.
    EXPECT_EQ(std::string(small), std::string(message).substr(0, 7)) << "cut to the room given";
  }
  int error = HSC_OK;
  // One byte over the largest module.
  const std::vector<uint8_t> big(65536);
  EXPECT_EQ(hsc_open_memory(big.data(), big.size(), &error, nullptr, 0), nullptr);
  EXPECT_EQ(error, HSC_ERROR_TOO_LARGE);
  // A null pointer with a size is an argument error; the next test passes null with size 0, which
  // is the empty file.
  EXPECT_EQ(hsc_open_memory(nullptr, 10, &error, nullptr, 0), nullptr);
  EXPECT_EQ(error, HSC_ERROR_ARGUMENT);
  EXPECT_EQ(hsc_open_file(nullptr, &error, nullptr, 0), nullptr);
  EXPECT_EQ(error, HSC_ERROR_ARGUMENT);
}

// Any bytes up to 65,535 are a module, the empty file too; the largest is
// taken.
TEST(HscOpen, AnyFileThePlayerLoadsOpens) {
  for (const size_t size : {size_t{0}, size_t{100}, size_t{65535}}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> bytes(size, 0x81);
    // Set to something other than success, so that the check below shows the call stored its
    // result.
    int error = -1;
    hsc_song* song = hsc_open_memory(size ? bytes.data() : nullptr, size, &error, nullptr, 0);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(error, HSC_OK);
    EXPECT_EQ(hsc_file_size(song), size);
    int16_t frames[4096];
    // Even the empty file has to fill a whole read of 4,096 frames.
    EXPECT_EQ(hsc_read_s16(song, frames, 4096), 4096u);
    hsc_close(song);
  }
}

// A value out of its range is refused with a message, and changes nothing.
TEST(HscOpen, SettingsOutOfRangeAreRefused) {
  hsc_song* song = hsc_open_file(SourcePath("demos/drive.hsc").c_str(), nullptr, nullptr, 0);
  ASSERT_NE(song, nullptr);
  // Kept from before the refused calls, to be compared after them.
  const int64_t duration = hsc_duration(song);
  struct Case {
    const char* what;
    int code;
  };
  // The calls are made while the array is being filled, in the order listed and on the one song;
  // the loop below just compares the codes they returned.
  const Case cases[] = {
      {"repeats -2", hsc_set_repeats(song, -2)},     {"fade -1", hsc_set_fade(song, -1)},
      {"fade 3601", hsc_set_fade(song, 3601)},       {"length -1", hsc_set_length(song, -1)},
      {"length 86401", hsc_set_length(song, 86401)}, {"volume 25", hsc_set_volume(song, 25)},
      {"volume -61", hsc_set_volume(song, -61)},     {"rate 999", hsc_set_rate(song, 999)},
      {"rate 384001", hsc_set_rate(song, 384001)},   {"channels 3", hsc_set_channels(song, 3)},
      {"tempo 24", hsc_set_tempo(song, 24)},         {"tempo 401", hsc_set_tempo(song, 401)},
      {"seek -1", hsc_seek(song, -1)},             {"mute 4000h", hsc_set_mute(song, 0x4000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, HSC_ERROR_ARGUMENT) << c.what;
  }
  EXPECT_STRNE(hsc_error_message(song), "");
  EXPECT_EQ(hsc_duration(song), duration);
  EXPECT_EQ(hsc_rate(song), HSC_NATIVE_RATE);
  EXPECT_EQ(hsc_channels(song), 1);
  EXPECT_EQ(hsc_set_rate(song, 0), HSC_OK) << "0: the chip's own rate";
  EXPECT_EQ(hsc_rate(song), HSC_NATIVE_RATE);
  // A null song is accepted by these calls: the setter answers with an error, the read gives no
  // frames, and the close below returns.
  EXPECT_EQ(hsc_set_repeats(nullptr, 0), HSC_ERROR_ARGUMENT);
  EXPECT_EQ(hsc_read_s16(nullptr, nullptr, 0), 0u);
  hsc_close(song);
  hsc_close(nullptr);
}

// Modules that break the format's limits: the library's warnings are info's,
// code by code and word for word, and the song plays.
TEST(HscOpen, WarningsAreInfos) {
  struct Case {
    const char* what;
    std::vector<uint8_t> module;
    std::vector<int> codes;
  };
  std::vector<uint8_t> beyond = ModuleBuilder(1).Order({0, 3, 0x80}).Bytes();
  // The last 100 bytes are cut off, so that the file ends early on top of an order list that names
  // pattern 3.
  beyond.resize(beyond.size() - 100);
  const Case cases[] = {
      {"short", std::vector<uint8_t>(700, 0), {HSC_WARNING_SHORT_FILE}},
      {"pattern beyond", beyond, {HSC_WARNING_PATTERN_MISSING, HSC_WARNING_PATTERN_MISSING}},
      {"jump at 0", ModuleBuilder(1).Order({0x85}).Bytes(), {HSC_WARNING_JUMP_AS_PATTERN}},
      {"past the list", [] {
         ModuleBuilder m(1);
         // Positions 0 to 50 all get pattern 0, so there is no jump in the list to turn the song
         // back before its end.
         for (int p = 0; p < 51; ++p) m.OrderAt(p, 0);
         return m.Bytes();
       }(), {HSC_WARNING_PAST_ORDER_LIST}},
      {"none", ModuleBuilder(1).Order({0, 0x80}).Bytes(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("m.hsc", c.module);
    ASSERT_TRUE(RunHsctool({"info", dir / "m.hsc", "--json"}, dir / "info.json"));
    const std::string info = ReadText(dir / "info.json");
    hsc_song* song = hsc_open_memory(c.module.data(), c.module.size(), nullptr, nullptr, 0);
    ASSERT_NE(song, nullptr);
    std::vector<int> codes;
    // The library's messages are put together as info's JSON array, closing brace included, so a
    // warning too many, too few or out of order makes the search fail.
    std::string warnings = "\"warnings\":[";
    for (int i = 0; i < hsc_warning_count(song); ++i) {
      codes.push_back(hsc_warning_code(song, i));
      warnings += std::string(i ? "," : "") + "\"" + hsc_warning_message(song, i) + "\"";
    }
    warnings += "]}";
    EXPECT_NE(info.find(warnings), std::string::npos) << info << "\n" << warnings;
    // Looks for each expected code among those given; their number and order are held by the text
    // compared above.
    for (const int code : c.codes) EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    // An index outside the list still gets an answer: code 0 one past the last, an empty text at
    // -1.
    EXPECT_EQ(hsc_warning_code(song, hsc_warning_count(song)), 0);
    EXPECT_STREQ(hsc_warning_message(song, -1), "");
    int16_t frames[1000];
    EXPECT_EQ(hsc_read_s16(song, frames, 1000), 1000u);
    hsc_close(song);
  }
}

// The library answers yes or no as an int; info writes JSON's words.
std::string Bool(int b) { return b ? "true" : "false"; }

// The facts: patterns held, the order list and what plays of it, the play
// order, the loop and the instruments per channel, as info --json has them.
TEST(HscOpen, FactsAreInfos) {
  for (const char* name : {"demos/drive.hsc", "demos/rubber.hsc", "tests/e2e/fixtures/alpha.hsc"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    ASSERT_TRUE(RunHsctool({"info", SourcePath(name), "--json"}, dir / "info.json"));
    const std::string info = ReadText(dir / "info.json");
    hsc_song* song = hsc_open_file(SourcePath(name).c_str(), nullptr, nullptr, 0);
    ASSERT_NE(song, nullptr);
    // Each fact is a piece of JSON built from the library's answers in info's spelling and key
    // order. At the end every piece must be found in info's output character for character, so a
    // change of info's layout has to be made here too.
    std::vector<std::string> facts;
    facts.push_back("\"size\":" + std::to_string(hsc_file_size(song)));
    facts.push_back("\"patterns\":{\"whole\":" + std::to_string(hsc_patterns(song)) +
                    ",\"partial\":" + Bool(hsc_partial_pattern_bytes(song) > 0) +
                    ",\"partial_bytes\":" + std::to_string(hsc_partial_pattern_bytes(song)) + "}");
    for (int p = 0; p <= 50; ++p) {
      const int entry = hsc_order_entry(song, p);
      // Entries from 80h up are jumps: 85h is one, 3 is a pattern.
      facts.push_back("{\"position\":" + std::to_string(p) + ",\"entry\":" + std::to_string(entry) + ",\"kind\":\"" +
                      (entry < 0x80 ? "pattern" : "jump") + "\"");
      facts.push_back("\"played\":" + Bool(hsc_position_played(song, p)) +
                      ",\"jump_taken\":" + Bool(hsc_jump_taken(song, p)) + "}");
    }
    std::string played = "\"patterns_played\":[";
    // The count n, not p, decides the comma, since the first pattern played need not be 0:
    // patterns 2 and 5 give "2,5".
    for (int p = 0, n = 0; p < 256; ++p)
      if (hsc_pattern_played(song, p)) played += (n++ ? "," : "") + std::to_string(p);
    // The closing bracket makes the piece the whole list, so info may not name a further pattern
    // after it.
    facts.push_back(played + "]");
    std::string order = "\"play_order\":[";
    for (int i = 0; i < hsc_play_order_count(song); ++i) {
      int position, pattern, speed;
      uint64_t tick;
      ASSERT_EQ(hsc_play_order(song, i, &position, &pattern, &speed, &tick), HSC_OK);
      order += std::string(i ? "," : "") + "{\"position\":" + std::to_string(position) + ",\"pattern\":" +
               std::to_string(pattern) + ",\"speed\":" + std::to_string(speed) + ",\"tick\":" + std::to_string(tick) +
               "}";
    }
    facts.push_back(order + "]");
    // The count itself is the first index refused, here with null for every output.
    EXPECT_EQ(hsc_play_order(song, hsc_play_order_count(song), nullptr, nullptr, nullptr, nullptr),
              HSC_ERROR_ARGUMENT);
    uint64_t start = 0, end = 0;
    int position = 0, speed = 0;
    // The pieces below are built from these values, so the test stops here if no loop is reported.
    ASSERT_EQ(hsc_loop(song, &start, &end, &position, &speed), 1);
    char seconds[64];
    // Rounded to two decimals as info prints it, since the comparison is of text and not of
    // numbers.
    std::snprintf(seconds, sizeof seconds, "%.2f", hsc_tick_seconds(end - start));
    // The object is left without its closing brace, so the piece matches whether or not more keys
    // follow start_tick.
    facts.push_back("\"loop\":{\"rows\":" + std::to_string(hsc_loop_rows(song)) + ",\"ticks\":" +
                    std::to_string(end - start) + ",\"seconds\":" + seconds + ",\"position\":" +
                    std::to_string(position) + ",\"speed\":" + std::to_string(speed) +
                    ",\"start_tick\":" + std::to_string(start));
    // The ticks before the loop are one fewer than its start tick: a start of 385 gives 384.
    facts.push_back("\"to_loop\":{\"rows\":" + std::to_string(hsc_intro_rows(song)) + ",\"ticks\":" +
                    std::to_string(start - 1));
    std::string instruments = "\"instruments\":[";
    // Channels count from 1 here. One that uses no instrument still adds an empty list, so the
    // place in the array keeps naming the channel.
    for (int c = 1; c <= 9; ++c) {
      instruments += c > 1 ? ",[" : "[";
      for (int i = 0, n = 0; i < 128; ++i)
        if (hsc_instrument_used(song, c, i)) instruments += (n++ ? "," : "") + std::to_string(i);
      instruments += "]";
    }
    facts.push_back(instruments + "]");
    for (const std::string& f : facts) EXPECT_NE(info.find(f), std::string::npos) << f;
    // Just outside the ranges read above: position 51 gives -1, and channel 0 reports no
    // instrument.
    EXPECT_EQ(hsc_order_entry(song, 51), -1);
    EXPECT_EQ(hsc_instrument_used(song, 0, 0), 0);
    hsc_close(song);
  }
}

}  // namespace
