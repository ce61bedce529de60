// What a playback output pulls its samples from, at the chip's native rate:
// the machine clock itself, or a source that plays something on it (a list
// of songs), optionally through the output stage.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/output_stage.h"

namespace platform {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // The next n samples into out, or (out null) the time they take without
  // the samples. Called from the output's thread only.
  virtual void Pull(int16_t* out, size_t n) = 0;
};

// A source heard through the output stage.
class StagedSource : public SampleSource {
 public:
  StagedSource(SampleSource& inner, OutputStage& stage) : inner_(inner), stage_(stage) {}
  void Pull(int16_t* out, size_t n) override {
    inner_.Pull(out, n);
    if (out) stage_.Process(out, n);
  }

 private:
  SampleSource& inner_;
  OutputStage& stage_;
};

}  // namespace platform
