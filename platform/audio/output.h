// Audio outputs. The playback output pulls samples from a source (the machine
// clock, or what plays on it) on its own thread: the SDL2 device (honouring
// SDL_AUDIODRIVER), or a real-time null output paced by a steady clock when
// no device opens or HSC_AUDIO=null.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/machine_clock.h"  // the usual source
#include "platform/sample_source.h"

namespace platform::audio {

class PlaybackOutput {
 public:
  virtual ~PlaybackOutput() = default;
  // Stops pulling and waits for the output's thread; idempotent. Never call
  // it with the interrupt lock held: the thread may be waiting for the lock.
  // With HSC_AUDIO_STATS=1 the first call prints Describe() and the underrun
  // count on stderr.
  virtual void Stop() = 0;
  // The SDL output counts callbacks that took longer than the buffer they
  // fill lasts, and callbacks that came more than two buffer periods after
  // the one before (the device ran dry); the null output counts wake-ups that
  // found more than 40 ms of music overdue.
  virtual uint64_t Underruns() const = 0;
  virtual std::string Describe() const = 0;  // e.g. "SDL pulseaudio 48000 Hz"
};

// Opens the device output, or falls back to the null output (said once on
// stderr, as is HSC_AUDIO=null, which asks for it). Starts pulling at once.
// With notice given, it receives that line (without its line end), or stays
// empty when the music is heard. `device` names SDL's output device (empty:
// HSC_AUDIO_DEVICE, else the default one).
std::unique_ptr<PlaybackOutput> OpenPlaybackOutput(SampleSource& source, std::string* notice = nullptr,
                                                   const std::string& device = "");

// SDL's names of the output devices of its driver; false, with *why, when
// the driver cannot be started or cannot list them.
bool AudioDeviceNames(std::vector<std::string>* names, std::string* why);
// The device a program is to open: `device`, else HSC_AUDIO_DEVICE (empty:
// the default). False, with one line in *error, when it names a device the
// driver does not have (HSC_AUDIO=null asks for none and checks nothing).
bool ChooseAudioDevice(const std::string& device, std::string* chosen, std::string* error);

// The two outputs on their own. OpenSdlOutput gives null and sets *why when
// no device opens. The null output only pulls time (no samples) from the
// source, as time passes on the given clock (a fake one in tests).
std::unique_ptr<PlaybackOutput> OpenSdlOutput(SampleSource& source, std::string* why, const std::string& device = "");
std::unique_ptr<PlaybackOutput> OpenNullOutput(SampleSource& source, Clock& time = SteadyClock());

}  // namespace platform::audio
