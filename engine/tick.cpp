// The tick: EngineTick, the interrupt 1Ch handler around it, and the waits on
// the display's input status register.
//
// Input status register (CRT controller port from 0040:0063, plus 6): bit 3
// is set during the vertical retrace, bit 0 while the display is blanked
// (between lines and during the vertical blanking). Reading it also readies
// the attribute controller at 3C0h for an index. The raster display paints
// colour 0 as palette colour 1 from the end of the first displayed line down
// to the line the tick's work ends on: index 00h (palette address source
// off), the colour, then index 20h to give the palette back to the screen.
//
// Every wait on the status register gives up after kStatusWaitLimit reads, so
// a display that never retraces (or never blanks) cannot hang the machine.
// A count rather than a time: the engine reads no clock. On a real adapter
// 2^20 reads are well over half a second (an ISA read takes more than half a
// microsecond); on the virtual bus about 40 ms, under three 70 Hz frames.
#include "engine/engine_state.h"
#include "engine/operations.h"
#include "platform/bios.h"
#include "platform/interrupts.h"
#include "platform/ports.h"

namespace {

constexpr uint32_t kStatusWaitLimit = 1u << 20;
constexpr uint8_t kRetrace = 0x08;
constexpr uint8_t kBlank = 0x01;
constexpr uint16_t kAttributePort = 0x3C0;

void WaitWhileSet(uint16_t port, uint8_t bit) {
  for (uint32_t n = 0; n < kStatusWaitLimit && (platform::PortIn(port) & bit); ++n) {
  }
}

void WaitWhileClear(uint16_t port, uint8_t bit) {
  for (uint32_t n = 0; n < kStatusWaitLimit && !(platform::PortIn(port) & bit); ++n) {
  }
}

void SetPalette0(uint8_t colour) {
  platform::PortOut(kAttributePort, 0x00);
  platform::PortOut(kAttributePort, colour);
  platform::PortOut(kAttributePort, 0x20);
}

void RasterOn() {
  WaitVerticalRetrace();
  const uint16_t port = Engine.VideoStatusPort;
  WaitWhileSet(port, kRetrace);
  WaitWhileSet(port, kBlank);
  WaitWhileClear(port, kBlank);
  SetPalette0(0x01);
}

void RasterOff() {
  const uint16_t port = Engine.VideoStatusPort;
  WaitWhileSet(port, kBlank);
  WaitWhileClear(port, kBlank);
  SetPalette0(0x00);
}

void EngineWork() {
  SequencerTick();
  UpdateMeters();
  FlushChannels();
  FadeStep();
}

}  // namespace

void EngineTick() {
  EngineWork();
  Engine.TickCallback();
}

// Entered with the interrupt lock held (interrupts off), like the hardware
// interrupt it stands for; never re-entered. Chaining passes the interrupt on
// as if it had entered the previous handler directly.
void TimerTickHandler() {
  if (Engine.PolledMode) {
    Engine.TickPending = 1;
  } else {
    if (Engine.RasterDisplay) RasterOn();
    EngineWork();
    if (Engine.RasterDisplay) RasterOff();
    Engine.TickCallback();
  }
  if (Engine.ChainOldTimer && Engine.OldTimerVector) Engine.OldTimerVector();
}

// Returns at the start of the next vertical retrace. Card detection calls it
// without the interrupt lock, so only the port update takes it.
void WaitVerticalRetrace() {
  uint16_t port;
  {
    platform::InterruptLock lock;
    port = static_cast<uint16_t>(platform::ReadBiosWord(platform::kBiosCrtPort) + 6);
    Engine.VideoStatusPort = port;
  }
  WaitWhileSet(port, kRetrace);
  WaitWhileClear(port, kRetrace);
}
