// The engine's inner operations, on the static EngineState. Callers hold the
// interrupt lock (EngineCall takes it; the timer interrupt runs with it held),
// except DetectCard and WaitVerticalRetrace, which take it themselves around
// their register accesses and wait outside it.
#pragma once
#include <cstdint>

#include "engine/engine.h"

// OPL2 register access.
void OplWrite(uint8_t reg, uint8_t value);
void ResetChip();
void InitRegisters();  // 01h := 20h, 08h := 40h, BDh := 00h

// Start and stop sequences.
void StartPlayback(const uint8_t* module, uint32_t length, uint8_t polled_mode, uint8_t chain_old_timer);
void StopPlayback();

// Voice programming.
void LoadInstrument(int channel, uint8_t instrument);
void StartNote(int channel, uint8_t note);
void KeyOff(int channel);
void FlushChannel(int channel);
void FlushChannels();  // channels 8 down to 0
uint8_t ScaleLevel(uint8_t level);

// Sequencer.
void SequencerTick();
void ReadRow();
void DecodeCell(int channel, uint8_t note, uint8_t second);

// Fade-out and level meters.
void UpdateMeters();
void FadeStep();

// Tick handler and timer hook.
void EngineTick();
void TimerTickHandler();
void WaitVerticalRetrace();

// Sound card detection.
EngineResult DetectCard(uint16_t port);
