// The fade-out and the level meters, once per tick.
#include "engine/engine_state.h"
#include "engine/operations.h"

// One step of attenuation per tick up to 63; the new level reaches the chip
// at the next tick's flush, which rewrites all eighteen level registers.
void FadeStep() {
  if (!Engine.FadeActive || Engine.FadeLevel == 63) return;
  ++Engine.FadeLevel;
  for (int c = 0; c < 9; ++c) {
    Engine.CarrierDirty[c] = 1;
    Engine.ModulatorDirty[c] = 1;
  }
}

// A note start sets the meter to min((128 - both attenuations) / 8, 15),
// from the unfaded levels; it then falls by one a tick and goes idle (FFh)
// the tick after it shows 0.
void UpdateMeters() {
  StatusBlock& s = Engine.Status;
  for (int c = 8; c >= 0; --c) {
    s.MeterFlash[c] = 0;
    if (Engine.NoteTriggered[c]) {
      unsigned v = 128u - (Engine.CarrierLevel[c] & 0x3Fu) - (Engine.ModulatorLevel[c] & 0x3Fu);
      v >>= 3;
      if (v > 15) v = 15;
      s.MeterLevel[c] = static_cast<uint8_t>(v + 1);
      Engine.NoteTriggered[c] = 0;
      s.MeterFlash[c] = 0xFF;
    }
    if (s.MeterLevel[c] != 0xFF) --s.MeterLevel[c];
  }
}
