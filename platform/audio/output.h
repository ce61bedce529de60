// Audio outputs. The playback output pulls samples from the machine clock on
// its own thread: the SDL2 device (honouring SDL_AUDIODRIVER), or a real-time
// null output paced by a steady clock when no device opens or HSC_AUDIO=null.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/machine_clock.h"

namespace platform::audio {

class PlaybackOutput {
 public:
  virtual ~PlaybackOutput() = default;
  virtual void Stop() = 0;               // stops pulling; idempotent
  virtual uint64_t Underruns() const = 0;
  virtual std::string Describe() const = 0;  // e.g. "SDL pulseaudio 48000 Hz"
};

// Opens the device output, or falls back to the null output (said once on
// stderr). Starts pulling at once.
std::unique_ptr<PlaybackOutput> OpenPlaybackOutput(MachineClock& clock);

}  // namespace platform::audio
