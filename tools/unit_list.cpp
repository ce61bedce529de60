/*
 * Converts between the unit lists a user types or reads and 16-bit masks, where bit 0 is channel 1
 * and the drums start at bit opl2::kBassDrumUnit. MutedByOptions turns --mute or --solo into one
 * mask of muted units by way of ParseUnitList, and MuteText words such a mask again through
 * UnitText and UnitNames.
 */
#include "tools/unit_list.h"

#include "opl2/opl2.h"
#include "song/units.h"

namespace {

// By unit, from opl2::kBassDrumUnit on.
constexpr const char* kDrumNames[] = {"bd", "sd", "tt", "cy", "hh"};

int ChannelOf(const std::string& item) {
  // Gives the channel counted from 0, or -1; "0" and "10" are refused.
  return item.size() == 1 && item[0] >= '1' && item[0] <= '9' ? item[0] - '1' : -1;
}

int DrumOf(std::string item) {
  for (char& c : item) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (int d = 0; d < 5; ++d)
    if (item == kDrumNames[d]) return opl2::kBassDrumUnit + d;
  return -1;
}

}  // namespace

bool ParseUnitList(const std::string& text, uint16_t* units, std::string* why) {
  uint16_t asked = 0;
  // With <= an empty text or a comma at the end still yields an empty item, which is refused: "2,"
  // gives "2", then "" at 2.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const size_t dash = item.find('-');
    if (const int drum = DrumOf(item); drum >= 0) {
      asked = static_cast<uint16_t>(asked | 1u << drum);
    } else if (const int channel = ChannelOf(item); channel >= 0) {
      asked = static_cast<uint16_t>(asked | 1u << channel);
    } else if (dash != std::string::npos && ChannelOf(item.substr(0, dash)) >= 0 &&
               ChannelOf(item.substr(dash + 1)) >= ChannelOf(item.substr(0, dash))) {
      // "2-4" sets bits 1 to 3, 0x0E. "3-3" passes as one channel, while "4-2" and "2-" fail the
      // test above, the latter because ChannelOf gives -1 for the empty end.
      for (int c = ChannelOf(item.substr(0, dash)); c <= ChannelOf(item.substr(dash + 1)); ++c)
        asked = static_cast<uint16_t>(asked | 1u << c);
    } else {
      *why = "'" + item + "' is no unit: channels 1 to 9 (or a range such as 2-4) and the drums bd, sd, tt, cy, hh, "
             "separated by commas";
      return false;
    }
    at = end + 1;
  }
  *units = asked;
  return true;
}

std::vector<std::string> UnitNames(uint16_t units) {
  std::vector<std::string> names;
  for (int u = 0; u < opl2::kUnitCount; ++u)
    if (units >> u & 1) names.push_back(u < opl2::kBassDrumUnit ? std::to_string(u + 1) : kDrumNames[u - opl2::kBassDrumUnit]);
  return names;
}

// Three channels or more in a row as a range.
std::string UnitText(uint16_t units) {
  std::string text;
  const auto add = [&text](const std::string& item) { text += (text.empty() ? "" : ",") + item; };
  for (int c = 0; c < 9; ++c) {
    if (!(units >> c & 1)) continue;
    int last = c;
    while (last < 8 && units >> (last + 1) & 1) ++last;
    // Two neighbours stay separate: 0x3B, channels 1, 2, 4, 5 and 6, reads "1,2,4-6".
    if (last - c >= 2) {
      add(std::to_string(c + 1) + "-" + std::to_string(last + 1));
      c = last;
    } else {
      add(std::to_string(c + 1));
    }
  }
  // The low nine bits are cleared because the loop above has already listed the channels.
  for (const std::string& name : UnitNames(units & ~0x1FFu)) add(name);
  return text;
}

std::string MuteText(uint16_t muted) {
  const uint16_t told = PlainMuted(muted), heard = PlainHeard(muted);
  if (!told) return "";
  if (!heard) return "mute all";
  // Solo is chosen only when it names fewer units; on a tie the text says mute.
  return UnitNames(heard).size() < UnitNames(told).size() ? "solo " + UnitText(heard) : "mute " + UnitText(told);
}

const char kMuteHelp[] =
    "leave out these units, computed all the same: channels 1-9 (2-4: a range) and in rhythm mode the drums bd, "
    "sd, tt, cy, hh, separated by commas (a channel's number takes its drums with it)";
const char kSoloHelp[] =
    "hear only these units: a channel with its drums, a drum with its channel (whose voice sounds out of rhythm "
    "mode)";
const char kUnitListNeeds[] = "a list such as 2,5 or 1-3,bd";

bool MutedByOptions(const std::string* mute, const std::string* solo, uint16_t* muted, std::string* why) {
  if (mute && solo) {
    *why = "--mute and --solo: give one";
    return false;
  }
  uint16_t units = 0;
  if (!mute && !solo) {
    *muted = 0;
    return true;
  }
  // Exactly one pointer is set here. On failure *muted keeps its old value, and the option's name
  // goes before the parser's message.
  if (!ParseUnitList(mute ? *mute : *solo, &units, why)) {
    *why = (mute ? "--mute: " : "--solo: ") + *why;
    return false;
  }
  *muted = mute ? units : MutedForSolo(units);
  return true;
}
