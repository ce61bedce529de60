#include "platform/opl2/opl2.h"

#include "platform/opl2/registers.h"
#include "platform/opl2/render.h"

namespace platform::opl2 {

struct Chip::State : ChipState {};

Chip::Chip() : state_(new State) { ResetState(*state_); }

Chip::~Chip() { delete state_; }

void Chip::Reset() { ResetState(*state_); }

void Chip::CopyFrom(const Chip& other) { *state_ = *other.state_; }

void Chip::WriteRegister(uint8_t reg, uint8_t value) { ApplyWrite(*state_, reg, value); }

void Chip::Render(int16_t* out, size_t n) { RenderSamples(*state_, out, n); }

}  // namespace platform::opl2
