// Private to libhsc (hsc/hsc.h is its interface).
//
// A song as the library plays it: a module's seekable song
// (song/seekable_song.h, song/module_player.h) by the plan its settings
// make, through the output stage, at the native rate or converted
// (hsc/rate_conversion.h), with the module's facts (song/module_facts.h).
// The callers check the settings' ranges.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "platform/output_stage.h"
#include "song/module_facts.h"
#include "song/module_player.h"
#include "song/seekable_song.h"
#include "song/song_player.h"

namespace hsc {

class RateConversion;

class Song {
 public:
  // The whole module; the file's size as facts give it.
  Song(std::vector<uint8_t> module, uint64_t file_size);
  ~Song();

  // Each holds from here on (hsc/hsc.h says how).
  void SetRepeats(int repeats);
  void SetFade(double seconds);
  void SetLength(double seconds);
  void SetTempo(unsigned percent);
  void SetVolume(double db);
  void SetRaw(bool raw);
  void SetLinear(bool linear);
  // Units (opl2::Chip::SetSumMask) left out of what is heard.
  void SetMute(uint16_t muted);
  // False, with Error, when the conversion cannot be made.
  bool SetRate(int rate);
  void SetChannels(int channels) { channels_ = channels; }
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }

  // Up to `frames` frames of Channels() samples; fewer only at the end.
  size_t Read(int16_t* out, size_t frames);
  size_t Read(float* out, size_t frames);
  // Frames at the rate, tail included (-1: for ever).
  int64_t Duration();
  uint64_t Position() const { return position_; }
  bool Seek(uint64_t frame);
  void Where(int* order, int* pattern, int* row);
  uint64_t Clipped() const { return clipped_; }

  const ModuleFacts& Facts() const { return facts_; }
  const std::vector<uint8_t>& Module() const { return *module_; }
  const std::string& Error() const { return error_; }

 private:
  // The plan the settings make for a song that has raised `tick` ticks.
  SongPlan Plan(uint64_t tick) const;
  ModulePlayer& Player() { return static_cast<ModulePlayer&>(song_->Player()); }
  // A new song by `plan` (a copy: the old song's goes) for the settings, at
  // the native sample `at`.
  void Rebuild(SongPlan plan, uint64_t at);
  void Replan();
  // Native samples up to `n`, through the stage.
  size_t ReadNative(int16_t* out, size_t n);
  // The native sample of a frame at the rate, and back.
  uint64_t NativeOf(uint64_t frame) const;
  uint64_t FrameOf(uint64_t sample) const;

  const std::shared_ptr<const std::vector<uint8_t>> module_;
  const ModuleFacts facts_;
  int repeats_ = 0;
  double fade_ = 3, length_ = 0;
  unsigned tempo_ = platform::kNormalTempo;
  platform::OutputSettings output_;
  bool linear_ = false;
  uint16_t heard_ = opl2::kEveryUnit;
  int rate_;
  int channels_ = 1;
  std::unique_ptr<platform::OutputStage> stage_;
  std::unique_ptr<SeekableSong> song_;
  std::unique_ptr<RateConversion> conversion_;  // none at the native rate
  uint64_t position_ = 0;                       // frames at the rate
  uint64_t clipped_ = 0;                        // of the samples read
  std::vector<int16_t> buffer_;
  std::string error_;
};

}  // namespace hsc
