// The chip's units (song/units.h) as hsctool's options, keys and status name
// them: 1-9 for the channels, bd, sd, tt, cy and hh for the bass drum,
// snare, tom-tom, cymbal and hi-hat of rhythm mode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// "2,5", "1-3,bd" (names and ranges of channels, any case) into unit bits, a
// channel's bit alone for a channel; false, with a line saying why, else.
bool ParseUnitList(const std::string& text, uint16_t* units, std::string* why);
// The names of the units in `units`, channels first.
std::vector<std::string> UnitNames(uint16_t units);
// "2,5,bd", "1-4,9".
std::string UnitText(uint16_t units);
// What the status line says of a muted set: nothing when all is heard,
// "solo ..." when fewer units are heard than muted, else "mute ...".
std::string MuteText(uint16_t muted);

// The muted set that --mute LIST or --solo LIST (at most one given) asks
// for; false, with a line saying why, when a list is wrong.
bool MutedByOptions(const std::string* mute, const std::string* solo, uint16_t* muted, std::string* why);
// What both options' help says.
extern const char kMuteHelp[], kSoloHelp[], kUnitListNeeds[];
