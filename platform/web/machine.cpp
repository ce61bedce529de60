// The machine that the worklet pulls: the OPL2 core behind the AdLib card,
// timed by the page's clock, and the machine clock that renders it and raises
// the timer interrupt at exact sample positions. The samples go out through
// the same output stage as the terminal player's (AC coupling on, 0 dB,
// unless the page asks otherwise before the first samples).
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/output_stage.h"

#include "platform/web/web.h"

namespace platform::web {
namespace {

class PageClock : public Clock {
 public:
  uint64_t NowNanoseconds() const override {
    // emscripten_get_now: milliseconds as a double, with the page clock's
    // resolution.
    uint64_t now = static_cast<uint64_t>(emscripten_get_now() * 1e6);
    last_ = now > last_ ? now : last_ + 1000;
    return last_;
  }

 private:
  mutable uint64_t last_ = 0;
};

}  // namespace

Clock& WebClock() {
  static PageClock clock;
  return clock;
}

LiveMachine& WebMachine() {
  static LiveMachine machine(WebClock());
  return machine;
}

namespace {
std::unique_ptr<OutputStage>& Stage() {
  static std::unique_ptr<OutputStage> stage = std::make_unique<OutputStage>();
  return stage;
}
}  // namespace

}  // namespace platform::web

// n samples of the machine into out (16-bit, the chip's rate).
extern "C" EMSCRIPTEN_KEEPALIVE void hsc_web_run(int16_t* out, int n) {
  platform::web::WebMachine().clock.Run(out, static_cast<size_t>(n));
  platform::web::Stage()->Process(out, static_cast<size_t>(n));
}

// The output stage's settings, taken as hscplay takes them: raw and volume
// are what HSC_RAW and HSC_VOLUME would hold (an empty volume: none). A
// volume hscplay refuses is refused here with the line hscplay prints
// (copied to error, up to room bytes with its end); returns 0 then, 1 when
// the settings hold.
extern "C" EMSCRIPTEN_KEEPALIVE int hsc_web_output(const char* raw, const char* volume, char* error, int room) {
  setenv("HSC_RAW", raw, 1);
  setenv("HSC_VOLUME", volume, 1);
  platform::OutputSettings settings;
  std::string message;
  if (!platform::OutputSettingsFromEnvironment(&settings, &message)) {
    std::snprintf(error, static_cast<size_t>(room), "hscplay: %s", message.c_str());
    return 0;
  }
  platform::web::Stage() = std::make_unique<platform::OutputStage>(settings);
  return 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE double hsc_web_samples_run() {
  return static_cast<double>(platform::web::WebMachine().clock.SamplesRun());
}

extern "C" EMSCRIPTEN_KEEPALIVE double hsc_web_ticks_raised() {
  return static_cast<double>(platform::web::WebMachine().clock.TicksRaised());
}

// The units the chip adds to its sum (opl2::Chip::SetSumMask: channels 1-9
// in bits 0-8, the five drums in bits 9-13): what the page's mute and solo
// keys leave heard. Every unit is computed all the same.
extern "C" EMSCRIPTEN_KEEPALIVE void hsc_web_set_units(int units) {
  platform::web::WebMachine().chip.SetSumMask(static_cast<uint16_t>(units));
}

extern "C" EMSCRIPTEN_KEEPALIVE int hsc_web_units() { return platform::web::WebMachine().chip.SumMask(); }
