// OPL2 register access. The chip needs time after each write before it takes
// the next: 12 master clocks (3.35 us) after the register number and 84
// (23.5 us) after the value. The wait is made of port reads, each an ISA bus
// cycle of well over half a microsecond: six of the address/status port after
// the number, thirty-five of the data port after the value. No timer is read.
#include "engine/engine_state.h"
#include "engine/operations.h"
#include "platform/ports.h"

void OplWrite(uint8_t reg, uint8_t value) {
  const uint16_t port = Engine.OplPort;
  platform::PortOut(port, reg);
  platform::PortInDiscard(port, 6);
  platform::PortOut(static_cast<uint16_t>(port + 1), value);
  platform::PortInDiscard(static_cast<uint16_t>(port + 1), 35);
}

// Silences and clears the chip: waveform select off, timers masked off, note
// select and CSM off, then every register from 20h to DFh zeroed (operator
// settings and levels, frequencies and key-ons, rhythm, feedback). The
// waveform registers E0h..F5h are left alone.
void ResetChip() {
  OplWrite(0x01, 0x40);
  OplWrite(0x04, 0x00);
  OplWrite(0x08, 0x00);
  for (int r = 0x20; r <= 0xDF; ++r) OplWrite(static_cast<uint8_t>(r), 0x00);
  for (int c = 0; c < 9; ++c) {
    Engine.ChannelFreq[c] = 0;
    Engine.FreqDirty[c] = 1;
    Engine.CarrierLevel[c] = 0;
    Engine.ModulatorLevel[c] = 0;
    Engine.CarrierDirty[c] = 1;
    Engine.ModulatorDirty[c] = 1;
    Engine.Status.ChannelInstrument[c] = 0xFF;
    Engine.NoteTriggered[c] = 0;
    Engine.Status.LastNote[c] = 0;
    Engine.Status.MeterLevel[c] = 0xFF;
  }
}

// Waveform selection enabled; note select bit set; rhythm mode off with the
// low tremolo and vibrato depths.
void InitRegisters() {
  OplWrite(0x01, 0x20);
  OplWrite(0x08, 0x40);
  OplWrite(0xBD, 0x00);
}
