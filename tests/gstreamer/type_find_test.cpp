// The type finders: a module by its shape whatever its name, what is no
// module's shape (and what hsctool info calls no module) left alone, and a
// file *.hsc that no finder claims taken by its name.
#include <gst/base/gsttypefindhelper.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hsc/hsc.h"
#include "tests/common/random_bytes.h"
#include "tests/common/scratch_dir.h"
#include "tests/gstreamer/pipeline.h"
#include "tests/hsc/render.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The order list fills the 51 bytes between the first two offsets, and pattern n starts at 1587 +
// 1152 n: pattern 3 at 5043, so its byte 40 is the file's byte 5083.
constexpr size_t kOrderBase = 1536, kPatternBase = 1587, kPatternBytes = 1152;

// The caps name GStreamer's finders, ours among them, give the bytes (""
// for none), and how sure.
std::string Found(const Bytes& bytes, GstTypeFindProbability* probability = nullptr) {
  StartGstreamer();
  GstTypeFindProbability p = GST_TYPE_FIND_NONE;
  GstCaps* caps = gst_type_find_helper_for_data(nullptr, bytes.data(), bytes.size(), &p);
  // Set before the early return, so a caller also learns of GST_TYPE_FIND_NONE when no finder
  // answered.
  if (probability) *probability = p;
  if (!caps) return "";
  // The name belongs to the caps, so it is copied before they are released.
  std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  gst_caps_unref(caps);
  return name;
}

// Our finder by shape alone, on bytes whose length upstream knows or not:
// how sure it is of audio/x-hsc (0: it suggests nothing).
struct ShapeFinder {
  // A range is given whole or not at all: of 5,000 bytes, 20 at offset 4,990 give null. Negative
  // offsets, which count from the end, are refused too.
  static const guint8* Peek(gpointer self, gint64 offset, guint size) {
    const Bytes& b = *static_cast<ShapeFinder*>(self)->bytes;
    return offset >= 0 && static_cast<uint64_t>(offset) + size <= b.size() ? b.data() + offset : nullptr;
  }
  static void Suggest(gpointer self, guint probability, GstCaps* caps) {
    auto* finder = static_cast<ShapeFinder*>(self);
    if (gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-hsc")) finder->probability = probability;
  }
  // 0 is how a type find source says that its length is not known.
  static guint64 Length(gpointer self) {
    auto* finder = static_cast<ShapeFinder*>(self);
    return finder->length_known ? finder->bytes->size() : 0;
  }

  // Calls the one factory directly, so no other finder can outbid it or stop it from being asked.
  // The callbacks get this object back as `self`, and `b` is only borrowed for the call.
  guint operator()(const Bytes& b, bool known) {
    StartGstreamer();
    bytes = &b;
    length_known = known;
    // One finder object serves many calls; without this, a call that suggests nothing would return
    // the answer of the one before.
    probability = 0;
    GstPluginFeature* feature = gst_registry_find_feature(gst_registry_get(), "hsc-shape", GST_TYPE_TYPE_FIND_FACTORY);
    EXPECT_NE(feature, nullptr) << "no finder hsc-shape";
    if (!feature) return 0;
    GstTypeFind find{};
    find.peek = Peek;
    find.suggest = Suggest;
    find.data = this;
    find.get_length = Length;
    gst_type_find_factory_call_function(GST_TYPE_FIND_FACTORY(feature), &find);
    gst_object_unref(feature);
    return probability;
  }

  const Bytes* bytes = nullptr;
  bool length_known = false;
  guint probability = 0;
};

TEST(HscTypeFind, FindsModulesByTheirShape) {
  for (const char* module : {"demos/drive.hsc", "demos/horizon.hsc", "demos/prism.hsc", "demos/rubber.hsc",
                             "tests/e2e/fixtures/alpha.hsc", "tests/e2e/fixtures/beta.hsc"}) {
    GstTypeFindProbability probability;
    EXPECT_EQ(Found(FileBytes(SourcePath(module)), &probability), "audio/x-hsc") << module;
    EXPECT_EQ(probability, GST_TYPE_FIND_LIKELY) << module;
  }
}

// drive.hsc plays patterns 0-6 from positions 0-11; position 12 jumps.
TEST(HscTypeFind, TellsTheShapeByTheSongsFirstStretch) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    bool module;
  };
  // Each change is made to a whole drive.hsc. Cutting to six patterns drops pattern 6 alone, which
  // is still a module, while position 0's pattern must be there in full. Growing the file adds
  // zeros. The VGM headers are copied by count, 12 bytes, as the zeros in them would end a C
  // string.
  const Case cases[] = {
      {"a note byte of no note in a pattern played", [](Bytes& m) { m[kPatternBase + 3 * kPatternBytes + 40] = 0x61; },
       false},
      {"an instrument change's byte in a pattern played",
       [](Bytes& m) { m[kPatternBase + 3 * kPatternBytes + 40] = 0x80; }, true},
      {"a pattern no position plays holds no notes",
       [](Bytes& m) { m.insert(m.end(), kPatternBytes, 0xEE); }, true},
      {"position 0 a jump", [](Bytes& m) { m[kOrderBase] = 0x81; }, false},
      {"no jump by position 50", [](Bytes& m) { std::fill_n(m.begin() + kOrderBase, 51, 0); }, false},
      {"a pattern played beyond the file", [](Bytes& m) { m.resize(kPatternBase + 6 * kPatternBytes); }, true},
      {"a pattern played partly in the file", [](Bytes& m) { m.resize(m.size() - 1); }, true},
      {"a note byte of no note in a pattern cut short",
       [](Bytes& m) {
         m.resize(m.size() - 100);
         // Notes are the even bytes of a pattern. If the file ends with a whole pattern, its last
         // byte but one is a note, and cutting 100, an even number, keeps that so.
         m[m.size() - 2] = 0xF0;
       },
       false},
      {"position 0's pattern beyond the file", [](Bytes& m) { m[kOrderBase] = 7; }, false},
      {"position 0's pattern partly in the file", [](Bytes& m) { m.resize(kPatternBase + kPatternBytes - 1); }, false},
      {"shorter than the order list", [](Bytes& m) { m.resize(kOrderBase + 20); }, false},
      {"65,535 bytes", [](Bytes& m) { m.resize(65535); }, true},
      {"65,536 bytes: more than the player loads", [](Bytes& m) { m.resize(65536); }, false},
      {"a VGM file's header",
       [](Bytes& m) { std::copy_n("Vgm \x00\x00\x00\x00\x51\x01\x00\x00", 12, m.begin()); }, false},
      {"\"Vgm \" and a version field that is none",
       [](Bytes& m) { std::copy_n("Vgm \x00\x00\x00\x00\x5A\x01\x00\x00", 12, m.begin()); }, true},
  };
  const Bytes drive = FileBytes(SourcePath("demos/drive.hsc"));
  ShapeFinder find;
  for (const Case& c : cases) {
    Bytes m = drive;
    c.change(m);
    // The verdict must not hang on the length: when it is unknown, only a refused peek can show
    // where the bytes end, also for the file of 65,536.
    for (const bool known : {true, false})
      EXPECT_EQ(find(m, known), c.module ? guint{GST_TYPE_FIND_LIKELY} : 0u) << c.what << (known ? "" : ", length unknown");
  }
  // 1587 + 40 * 1152 is 47,667 bytes: 40 whole patterns and below the size limit, so only the
  // contents can rule these out.
  for (unsigned seed = 0; seed < 50; ++seed) EXPECT_EQ(find(RandomBytes(1587 + 40 * 1152, seed), true), 0u) << seed;
}

// Random bytes, which the player plays all the same: by the name *.hsc
// through decodebin (the library's samples), under another name not at all.
TEST(HscTypeFind, TakesAFileNamedHscThatNoFinderClaims) {
  StartGstreamer();
  GstCaps* caps = gst_type_find_helper_for_extension(nullptr, "hsc");
  ASSERT_NE(caps, nullptr);
  EXPECT_STREQ(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/x-hsc");
  gst_caps_unref(caps);

  ScratchDir dir;
  const Bytes bytes = RandomBytes(5000, 7);
  // The rest rests on this: if a finder claimed these bytes, decodebin could go by their contents
  // and the name would prove nothing.
  ASSERT_EQ(Found(bytes), "");
  dir.Write("noise.hsc", bytes);
  dir.Write("noise.bin", bytes);
  hsc_song* song = hsc_open_memory(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(song, nullptr);
  std::vector<int16_t> library(static_cast<size_t>(hsc_duration(song)));
  // The duration sizes the buffer, and the count really read then trims it, so no unwritten zeros
  // are compared.
  library.resize(hsc_read_s16(song, library.data(), library.size()));
  hsc_close(song);

  // The caps pin format, rate and channel count, and no converter is named, so the samples can be
  // compared one by one with the library's.
  const std::string to_samples = " ! decodebin ! audio/x-raw,format=S16LE,rate=49716,channels=1 ! appsink name=out sync=false";
  Pipeline named("filesrc location=" + dir / "noise.hsc" + to_samples);
  std::vector<int16_t> samples;
  named.Drain(samples);
  EXPECT_EQ(named.error, "");
  EXPECT_EQ(samples, library);

  Pipeline other("filesrc location=" + dir / "noise.bin" + " ! decodebin ! fakesink");
  // fakesink takes any format, so the failure cannot come from a sink that refuses the caps.
  EXPECT_FALSE(other.Pause());
  EXPECT_NE(other.Error(5 * GST_SECOND), "");
}

}  // namespace
