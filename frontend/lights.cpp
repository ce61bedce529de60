#include "frontend/lights.h"

#include "frontend/state.h"
#include "platform/bios.h"
#include "platform/interrupts.h"
#include "player/player.h"

// The BIOS keyboard flag byte at 0040:0017 holds the lock states: bit 4
// Scroll Lock, bit 5 Num Lock, bit 6 Caps Lock. The keyboard interrupt changes
// the same byte, so each change is one read-modify-write with interrupts held
// off. INT 16h function 01h afterwards makes the BIOS set the lights to match;
// its answer (whether a key waits) is not wanted and no key is taken.
namespace {

void ChangeFlags(uint8_t set, uint8_t clear) {
  {
    platform::InterruptLock lock;
    uint8_t flags = platform::ReadBiosByte(platform::kBiosKeyboardFlags);
    platform::WriteBiosByte(platform::kBiosKeyboardFlags,
                            static_cast<uint8_t>((flags | set) & ~clear));
  }
  platform::BiosKeyboardCheck();
}

}  // namespace

void LightOn(uint8_t mask) { ChangeFlags(mask, 0); }
void LightOff(uint8_t mask) { ChangeFlags(0, mask); }

void UpdateLights() {
  const uint8_t* flash = PlayerUnit.PlayerStatus.MeterFlash;
  FrontEnd.NumLight = flash[0] != 0 || flash[3] != 0 || flash[6] != 0;
  FrontEnd.CapsLight = flash[1] != 0 || flash[4] != 0 || flash[7] != 0;
  FrontEnd.ScrollLight = flash[2] != 0 || flash[5] != 0 || flash[8] != 0;
  FrontEnd.NumLight ? LightOn(kNumLock) : LightOff(kNumLock);
  FrontEnd.CapsLight ? LightOn(kCapsLock) : LightOff(kCapsLock);
  FrontEnd.ScrollLight ? LightOn(kScrollLock) : LightOff(kScrollLock);
}

void FixedLights() {
  LightOn(kNumLock);
  LightOff(kCapsLock);
  LightOff(kScrollLock);
}
