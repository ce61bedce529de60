// hsctool play's music on a real chip (--device): the songs' writes, tapped
// from each song player (song/timed_write.h), are played on the device in
// real time on the timeline of the samples the session gives out. Writes
// made outside a real-time pull (a song's start, a seek, a restore) move the
// music elsewhere: the chip is then brought to the card's registers as the
// next pull begins. While the session gives no music (paused, or between
// songs) for 50 ms, the chip's channels are keyed off until it plays again.
//
// The session is paced in real time (platform/hardware/playback.h), or with
// both:DEVICE heard through the sound card as well. A device that fails
// says one line (TakeNotice) and the music goes on through the emulation.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/output.h"
#include "platform/hardware/device_name.h"
#include "platform/hardware/playback.h"
#include "song/timed_write.h"

class DeviceOutput : public WriteTap, public platform::SampleSource {
 public:
  // Opens the device and resets its chip; null, with one line, when it cannot.
  // `audio_device`: the sound card's output device (both:, or when the chip
  // is lost), by SDL's name; empty for the default.
  static std::unique_ptr<DeviceOutput> Open(const platform::hardware::DeviceChoice& choice,
                                            const std::string& audio_device, std::string* error);
  ~DeviceOutput() override;

  // Plays `session`'s music from now on; after the terminal is taken (the
  // chip's reset on an ending signal stands in front of its restore).
  void Begin(platform::SampleSource& session);
  // Lines to show (the device lost); the program's loop calls it often, and
  // when the device is lost it opens the sound card, which goes on with the
  // music from where the pacing stopped.
  std::vector<std::string> TakeNotices();
  // Stops the music on the chip (silenced and reset), then the sound card's.
  void Stop();

  void Running(uint64_t position) override;
  void Write(const TimedWrite& write) override;
  void Moved(const std::array<uint8_t, 256>& registers) override;
  void Pull(int16_t* out, size_t n) override;

 private:
  DeviceOutput(const platform::hardware::DeviceChoice& choice, std::unique_ptr<platform::hardware::OplDevice> device,
               const std::string& audio_device);
  void Lost(const std::string& line);

  platform::hardware::DeviceChoice choice_;
  std::string audio_device_;
  std::unique_ptr<platform::hardware::Playback> playback_;
  std::unique_ptr<platform::hardware::OplDevice> device_;
  platform::SampleSource* session_ = nullptr;
  std::unique_ptr<platform::audio::PlaybackOutput> heard_;

  std::mutex mutex_;  // what the tap and the pulls share
  std::array<uint8_t, 256> shadow_{};
  bool sync_ = true, muted_ = false, ran_ = false;
  bool in_pull_ = false;  // the pulling thread is inside Pull
  uint64_t pull_start_ = 0, pulled_ = 0, idle_ = 0;
  int64_t offset_ = 0;       // timeline period = song period + offset_
  uint64_t mapped_pull_ = UINT64_MAX;
  std::vector<std::string> notices_;
  std::thread::id puller_;
};
