// A stepped machine with a recording sink behind the card and a fresh engine,
// for the engine's tests.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/operations.h"
#include "platform/machines.h"
#include "platform/recording_sink.h"
#include "tests/common/module_builder.h"

using platform::RegisterWrite;
using Writes = std::vector<RegisterWrite>;
using Status = std::array<uint8_t, kStatusBlockSize>;

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { ResetEngineState(); }
  ~EngineTest() override {
    EngineCall(EngineCommand::Stop);
    ResetEngineState();
  }

  void Start(const std::vector<uint8_t>& module, uint8_t polled = 0, uint8_t chain = 0) {
    image_ = module;
    EngineStart(image_.data(), image_.size(), polled, chain);
  }
  // Starts and forgets the start's writes.
  void StartQuiet(const std::vector<uint8_t>& module, uint8_t polled = 0, uint8_t chain = 0) {
    Start(module, polled, chain);
    sink.Clear();
  }
  // Runs n timer ticks and returns the writes they made.
  Writes Tick(unsigned n = 1) {
    sink.Clear();
    ticks.Raise(n);
    return sink.writes;
  }
  static Status GetStatus() {
    Status s{};
    EngineGetStatus(s.data());
    return s;
  }

  platform::RecordingSink sink;
  platform::SteppedMachine machine{&sink};
  platform::FakeClock& clock = machine.clock;
  platform::VirtualPc& pc = machine.pc;
  platform::ManualTickSource& ticks = machine.ticks;

 private:
  std::vector<uint8_t> image_;
};

// The flush of one channel, as data: A0h, B0h, carrier 40h, modulator 40h.
inline Writes FlushOf(int c, uint8_t a0, uint8_t b0, uint8_t car, uint8_t mod) {
  static constexpr uint8_t kCar[9] = {0x03, 0x04, 0x05, 0x0B, 0x0C, 0x0D, 0x13, 0x14, 0x15};
  static constexpr uint8_t kMod[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  return {{uint8_t(0xA0 + c), a0}, {uint8_t(0xB0 + c), b0}, {uint8_t(0x40 + kCar[c]), car},
          {uint8_t(0x40 + kMod[c]), mod}};
}

inline Writes Concat(std::initializer_list<Writes> parts) {
  Writes all;
  for (const Writes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
