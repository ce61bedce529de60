// The VGA registers the engine uses, timed from the machine's clock.
//
// Input status register 1 (3DAh in colour modes), read only:
//   bit 3  vertical retrace in progress
//   bit 0  display disabled: horizontal or vertical blanking
// Reading it also puts the attribute controller's flip-flop in the index state.
// The display runs the 70 Hz text timing of 449 scan lines a frame: lines
// 0..399 are displayed, each for the first 80% of the line (640 of 800
// pixels) and then blanked; lines 400..448 are blanking, and the retrace
// pulse takes lines 412 and 413.
//
// Attribute controller 3C0h: writes alternate between an index (bits 4-0 the
// register, bit 5 the palette address source: set = the screen shows the
// palette, clear = the palette can be written) and the value for it. Only
// palette register 0 is kept; the palette holds 6-bit colours.
#include "platform/vga.h"

#include <atomic>

namespace platform {

struct VgaDisplay::State {
  explicit State(Clock& c) : clock(c) {}
  Clock& clock;
  std::atomic<bool> frozen{false};
  std::atomic<bool> data_next{false};  // the flip-flop: next 3C0h write is a value
  std::atomic<uint8_t> index{0x20};
  std::atomic<uint8_t> palette0{0};
  bool plugged = false;
};

namespace {

constexpr uint16_t kAttributePort = 0x3C0;
constexpr uint16_t kStatusPort = 0x3DA;
constexpr uint64_t kFramesPerSecond = 70;
constexpr uint64_t kLines = 449;
constexpr uint64_t kDisplayedLines = 400;
constexpr uint64_t kRetraceFirst = 412, kRetraceLast = 413;
constexpr uint64_t kUnit = 1'000'000'000;  // frame and line phases in 1/kUnit

uint8_t StatusAt(uint64_t ns) {
  uint64_t frame_phase = (ns * kFramesPerSecond) % kUnit;
  uint64_t line = frame_phase * kLines / kUnit;
  uint64_t line_phase = (frame_phase * kLines) % kUnit;
  uint8_t s = 0;
  if (line >= kDisplayedLines || line_phase >= kUnit / 10 * 8) s |= 0x01;
  if (line >= kRetraceFirst && line <= kRetraceLast) s |= 0x08;
  return s;
}

}  // namespace

VgaDisplay::VgaDisplay(Clock& clock) : state_(std::make_unique<State>(clock)) {}

VgaDisplay::~VgaDisplay() { Unplug(); }

void VgaDisplay::Plug() {
  AttachPorts(kAttributePort, 1, this);
  AttachPorts(kStatusPort, 1, this);
  state_->plugged = true;
}

void VgaDisplay::Unplug() {
  if (!state_->plugged) return;
  DetachPorts(this);
  state_->plugged = false;
}

uint8_t VgaDisplay::Palette0() const { return state_->palette0.load(std::memory_order_relaxed); }

void VgaDisplay::SetFrozen(bool frozen) { state_->frozen.store(frozen, std::memory_order_relaxed); }

uint8_t VgaDisplay::In(uint16_t port) {
  if (port == kAttributePort) return state_->index.load(std::memory_order_relaxed);
  state_->data_next.store(false, std::memory_order_relaxed);
  const uint64_t now = state_->clock.NowNanoseconds();
  // A frozen display shows its picture for ever: never blanked, never retracing.
  if (state_->frozen.load(std::memory_order_relaxed)) return 0x00;
  return StatusAt(now);
}

void VgaDisplay::Out(uint16_t port, uint8_t value) {
  if (port != kAttributePort) return;
  bool is_value = state_->data_next.load(std::memory_order_relaxed);
  state_->data_next.store(!is_value, std::memory_order_relaxed);
  if (!is_value) {
    state_->index.store(value & 0x3F, std::memory_order_relaxed);
    return;
  }
  // Index 00h: palette register 0 with the address source bit clear.
  if (state_->index.load(std::memory_order_relaxed) == 0x00) state_->palette0.store(value & 0x3F, std::memory_order_relaxed);
}

}  // namespace platform
