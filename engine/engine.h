// The replay engine's one entry point. Commands 0..7 are dispatched through a
// table of eight handlers; any code above 7 does nothing.
#pragma once
#include <cstddef>
#include <cstdint>

enum class EngineCommand : uint8_t {
  Start = 0,
  Poll = 1,
  Stop = 2,
  FadeOut = 3,
  DetectCard = 4,
  ToggleRaster = 5,
  SetTickCallback = 6,
  GetStatus = 7,
};

// The arguments of every command; each command reads only its own.
struct EngineArgs {
  const uint8_t* module = nullptr;  // Start: the module image
  uint32_t module_length = 0;       // Start: bytes loaded at module
  uint8_t polled_mode = 0;          // Start
  uint8_t chain_old_timer = 0;      // Start
  uint16_t port = 0;                // DetectCard: 0 = try the built-in list
  uint8_t install = 0;              // SetTickCallback
  void (*callback)() = nullptr;     // SetTickCallback
  uint8_t* destination = nullptr;   // GetStatus: 40 writable bytes
};

// DetectCard's results; the other commands give none.
struct EngineResult {
  uint16_t port = 0;    // the port found, or FFFFh
  bool failed = false;  // set when no chip answered
};

constexpr size_t kStatusBlockSize = 40;

EngineResult EngineCall(uint8_t command, const EngineArgs& args = {});
inline EngineResult EngineCall(EngineCommand command, const EngineArgs& args = {}) {
  return EngineCall(static_cast<uint8_t>(command), args);
}

// Start on the `length` bytes at `module`, and GetStatus into 40 bytes: the
// two calls every caller makes, their arguments filled in.
inline void EngineStart(const uint8_t* module, size_t length, uint8_t polled_mode = 0, uint8_t chain_old_timer = 0) {
  EngineArgs a;
  a.module = module;
  a.module_length = static_cast<uint32_t>(length);
  a.polled_mode = polled_mode;
  a.chain_old_timer = chain_old_timer;
  EngineCall(EngineCommand::Start, a);
}
inline void EngineGetStatus(uint8_t* destination) {
  EngineArgs a;
  a.destination = destination;
  EngineCall(EngineCommand::GetStatus, a);
}
