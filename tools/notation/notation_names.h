// Names shared by the notation's reader and writer: instrument fields, note
// names and effect names.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One named bit field of an instrument record. Operator fields exist twice:
// byte `carrier` for the carrier, byte `carrier + 1` for the modulator.
struct InstrumentField {
  const char* name;
  uint8_t byte;   // carrier's byte for operator fields, else the byte
  uint8_t shift;  // lowest bit of the field
  uint8_t bits;
  bool per_operator;
  bool written_when_zero;  // the writer leaves out spare bits that are 0
};

// Instrument bytes (see the module layout): 0/1 20h (tremolo, vibrato,
// sustained envelope, key-scale rate, multiple), 2/3 40h (key-scale level,
// total level), 4/5 60h (attack, decay), 6/7 80h (sustain level, release),
// 8 C0h (bits 7-4 unused by the OPL2, feedback, connection), 9/10 E0h
// (waveform; the OPL2 uses bits 1-0), 11 fine tune (bits 7-4; 3-0 unused).
constexpr InstrumentField kInstrumentFields[] = {
    {"multiple", 0, 0, 4, true, true},  {"level", 2, 0, 6, true, true},
    {"ksl", 2, 6, 2, true, true},       {"attack", 4, 4, 4, true, true},
    {"decay", 4, 0, 4, true, true},     {"sustain", 6, 4, 4, true, true},
    {"release", 6, 0, 4, true, true},   {"wave", 9, 0, 8, true, true},
    {"hold", 0, 5, 1, true, true},      {"ksr", 0, 4, 1, true, true},
    {"tremolo", 0, 7, 1, true, true},   {"vibrato", 0, 6, 1, true, true},
    {"feedback", 8, 1, 3, false, true}, {"connection", 8, 0, 1, false, true},
    {"finetune", 11, 4, 4, false, true}, {"c0high", 8, 4, 4, false, false},
    {"tunelow", 11, 0, 4, false, false},
};

// "C-4", "C#4": note n (1-96) is octave (n-1)/12, semitone (n-1)%12;
// C-0 is note 1.
std::string NoteName(uint8_t note);
// Note number 1-96 of a name such as "C-4", "c#4", "Db4", or nothing.
std::optional<uint8_t> NoteFromName(std::string_view text);

// The readable form of an effect byte ("...", "brk", "up4", "car20", "x35").
std::string EffectName(uint8_t effect);
// The text of one cell's note part: "---", "C-4", "off", "ins", "n61".
std::string NoteText(uint8_t note);
