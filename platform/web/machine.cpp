// The machine that the worklet pulls: the OPL2 core behind the AdLib card,
// timed by the page's clock, and the machine clock that renders it and raises
// the timer interrupt at exact sample positions. The samples go out through
// the same output stage as the terminal player's (AC coupling on, 0 dB,
// unless the page asks otherwise before the first samples).
#include <emscripten.h>

#include <cstdint>
#include <memory>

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

// The output stage's settings, as hscplay takes them from HSC_RAW and
// HSC_VOLUME: ac_coupling 0 plays the chip's own samples.
extern "C" EMSCRIPTEN_KEEPALIVE void hsc_web_output(int ac_coupling, double volume_db) {
  platform::OutputSettings settings;
  settings.ac_coupling = ac_coupling != 0;
  settings.volume_db = volume_db;
  platform::web::Stage() = std::make_unique<platform::OutputStage>(settings);
}

extern "C" EMSCRIPTEN_KEEPALIVE double hsc_web_samples_run() {
  return static_cast<double>(platform::web::WebMachine().clock.SamplesRun());
}

extern "C" EMSCRIPTEN_KEEPALIVE double hsc_web_ticks_raised() {
  return static_cast<double>(platform::web::WebMachine().clock.TicksRaised());
}
