// Picks the playback output: SDL unless HSC_AUDIO=null or no device opens.
#include "platform/audio/output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace platform::audio {
namespace {

// An unset variable matches nothing, not even an empty value; the comparison is exact and
// case-sensitive.
bool EnvIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && !std::strcmp(v, value);
}

// Prints the statistics line once, on the first Stop, when HSC_AUDIO_STATS=1.
class ReportingOutput : public PlaybackOutput {
 public:
  explicit ReportingOutput(std::unique_ptr<PlaybackOutput> inner) : inner_(std::move(inner)) {}
  // Stopping here gets the line printed even when the owner never called Stop; after an explicit
  // Stop, call_once keeps it from appearing twice.
  ~ReportingOutput() override { Stop(); }
  void Stop() override {
    // The inner output is stopped first, so that the count printed is read after its thread has
    // ended.
    inner_->Stop();
    std::call_once(reported_, [this] {
      if (EnvIs("HSC_AUDIO_STATS", "1"))
        std::fprintf(stderr, "%s: audio: %s: %llu underruns\n", program_invocation_short_name,
                     inner_->Describe().c_str(), static_cast<unsigned long long>(inner_->Underruns()));
    });
  }
  uint64_t Underruns() const override { return inner_->Underruns(); }
  std::string Describe() const override { return inner_->Describe(); }

 private:
  std::unique_ptr<PlaybackOutput> inner_;
  std::once_flag reported_;
};

}  // namespace

bool ChooseAudioDevice(const std::string& device, std::string* chosen, std::string* error) {
  const char* from_environment = std::getenv("HSC_AUDIO_DEVICE");
  *chosen = !device.empty() ? device : from_environment ? from_environment : "";
  // *chosen is already set by now, so the caller gets the name even when nothing is checked. An
  // empty HSC_AUDIO_DEVICE counts as the default device.
  if (chosen->empty() || EnvIs("HSC_AUDIO", "null")) return true;
  std::vector<std::string> names;
  std::string why;
  if (!AudioDeviceNames(&names, &why)) {
    *error = "no audio device '" + *chosen + "' (" + why + ")";
    return false;
  }
  for (const std::string& name : names)
    if (name == *chosen) return true;
  *error = "no audio device '" + *chosen + "'; the driver's devices: " + (names.empty() ? "none" : "");
  // The first name gets only an opening quote, later ones a comma before it, giving 'A', 'B'.
  for (size_t i = 0; i < names.size(); ++i) *error += (i ? ", '" : "'") + names[i] + "'";
  return false;
}

std::unique_ptr<PlaybackOutput> OpenPlaybackOutput(SampleSource& source, std::string* notice,
                                                   const std::string& device) {
  std::unique_ptr<PlaybackOutput> out;
  // Stays empty while the SDL output is in use; otherwise it holds the one line that goes both to
  // stderr and to *notice.
  std::string silent;
  if (EnvIs("HSC_AUDIO", "null")) {
    silent = std::string(program_invocation_short_name) + ": audio off (HSC_AUDIO=null); playing silently";
  } else {
    std::string why;
    const char* from_environment = std::getenv("HSC_AUDIO_DEVICE");
    // The same precedence as in ChooseAudioDevice: the argument, then the environment, then an
    // empty name for the default. A device that fails to open is not an error here, as its reason
    // ends up in the notice and the null output takes over.
    out = OpenSdlOutput(source, &why, !device.empty() ? device : from_environment ? from_environment : "");
    if (!out) silent = std::string(program_invocation_short_name) + ": no audio device (" + why + "); playing silently";
  }
  if (!silent.empty()) std::fprintf(stderr, "%s\n", silent.c_str());
  if (notice) *notice = silent;
  if (!out) out = OpenNullOutput(source);
  // Both kinds of output are wrapped, so the statistics line works for the silent one too.
  return std::make_unique<ReportingOutput>(std::move(out));
}

}  // namespace platform::audio
