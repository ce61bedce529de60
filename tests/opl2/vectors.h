// The chip's reference recordings (tests/data/opl2-vectors, or the folder in
// HSC_OPL2_VECTORS): for each stream NAME the register schedule NAME.sched,
// the chip's output NAME.flac (channel 1 the decoded DAC word, channel 2 the
// 18-bit sum, 24-bit, read shifted left by 8) and, for most, NAME.seg
// ("SAMPLE label" where each part starts).
#pragma once
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "opl2/opl2.h"

namespace opl2test {

inline std::string VectorFolder() {
  if (const char* dir = std::getenv("HSC_OPL2_VECTORS"); dir && *dir) return dir;
  return HSC_SOURCE_DIR "/tests/data/opl2-vectors";
}

// The chip's recordings, every one of which must be there and which the
// core reproduces exactly.
constexpr const char* kVectorNames[] = {"sine",       "modleak",   "pitch", "wave",        "adsr",       "egattack",
                                        "egdecay",    "egrelease", "fnum",  "fmfb",        "ksl",        "lfo",
                                        "rhythm",     "clip",      "alias", "egattackend", "egdecayend", "chanland",
                                        "globalland", "rhythmoff", "csm",   "testbits"};

// A stream's writes: "# nsamples N", then "S RR VV" (S decimal, RR and VV
// hex), each made in sample period S.
struct Schedule {
  struct Write {
    uint64_t sample;
    uint8_t reg, value;
  };
  uint64_t samples = 0;
  std::vector<Write> writes;
};

inline bool ParseSchedule(const std::string& text, Schedule* s) {
  std::istringstream lines(text);
  bool length = false;
  for (std::string line; std::getline(lines, line);) {
    unsigned long long n;
    unsigned reg, value;
    if (std::sscanf(line.c_str(), "# nsamples %llu", &n) == 1) {
      s->samples = n;
      length = true;
    } else if (std::sscanf(line.c_str(), "%llu %x %x", &n, &reg, &value) == 3) {
      s->writes.push_back({n, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
    }
  }
  return length;
}

// The chip from its reset, each write made in its period; render(done, n)
// renders the n samples from sample `done` on.
template <class Render>
void PlayWith(const Schedule& s, opl2::Chip& chip, Render render) {
  chip.Reset();
  size_t next = 0;
  for (uint64_t done = 0; done < s.samples;) {
    for (; next < s.writes.size() && s.writes[next].sample <= done; ++next)
      chip.WriteRegisterAt(done, s.writes[next].reg, s.writes[next].value);
    const uint64_t until = next < s.writes.size() ? std::min(s.samples, s.writes[next].sample) : s.samples;
    render(done, static_cast<size_t>(until - done));
    done = until;
  }
}

// Both channels.
inline void Play(const Schedule& s, opl2::Chip& chip, std::vector<int32_t>* dac, std::vector<int32_t>* sum) {
  dac->assign(s.samples, 0);
  sum->assign(s.samples, 0);
  PlayWith(s, chip, [&](uint64_t done, size_t n) { chip.RenderChip(dac->data() + done, sum->data() + done, n); });
}

struct Vector {
  std::string name;
  Schedule schedule;
  std::vector<int32_t> dac, sum;                      // the chip's two channels
  std::vector<std::pair<uint64_t, std::string>> seg;  // where each part starts
  std::string error;                                  // why it could not be read

  // The label of the part that sample n falls in.
  std::string PartAt(uint64_t n) const {
    std::string label = "(before the first part)";
    for (const auto& [at, name] : seg)
      if (at <= n) label = name;
    return seg.empty() ? "(no parts)" : label;
  }
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the two channels of a 24-bit sound file.
inline bool ReadChannels(const std::string& path, std::vector<int32_t>* first, std::vector<int32_t>* second,
                         std::string* error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    *error = "cannot read " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  std::vector<int> frames(static_cast<size_t>(info.frames) * 2);
  const sf_count_t got = info.channels == 2 ? sf_readf_int(f, frames.data(), info.frames) : 0;
  sf_close(f);
  if (info.channels != 2 || got != info.frames) {
    *error = path + ": not two channels of " + std::to_string(info.frames) + " frames";
    return false;
  }
  first->resize(static_cast<size_t>(got));
  second->resize(static_cast<size_t>(got));
  for (size_t i = 0; i < first->size(); ++i) {
    (*first)[i] = frames[2 * i] >> 8;
    (*second)[i] = frames[2 * i + 1] >> 8;
  }
  return true;
}

inline Vector LoadVector(const std::string& name) {
  Vector v;
  v.name = name;
  const std::string base = VectorFolder() + "/" + name;
  if (!ParseSchedule(ReadText(base + ".sched"), &v.schedule)) {
    v.error = base + ".sched: no '# nsamples N' line";
    return v;
  }
  if (!ReadChannels(base + ".flac", &v.dac, &v.sum, &v.error)) return v;
  if (v.dac.size() != v.schedule.samples) v.error = base + ".flac: length differs from the schedule's";
  std::istringstream seg(ReadText(base + ".seg"));
  for (std::string line; std::getline(seg, line);) {
    std::istringstream fields(line);
    uint64_t at;
    std::string label;
    if (fields >> at && std::getline(fields >> std::ws, label)) v.seg.emplace_back(at, label);
  }
  return v;
}

}  // namespace opl2test
