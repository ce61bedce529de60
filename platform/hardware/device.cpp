#include "platform/hardware/device.h"

#include <time.h>

#include <algorithm>

namespace platform::hardware {
namespace {

void SleepUntil(uint64_t ns) {
  const timespec t{static_cast<time_t>(ns / 1'000'000'000u), static_cast<long>(ns % 1'000'000'000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

// The boards on a byte stream.
class Serial : public OplDevice {
 public:
  Serial(DeviceKind kind, std::unique_ptr<ByteLink> link, uint64_t boot_ns)
      : kind_(kind), link_(std::move(link)), boot_ns_(boot_ns) {
    for (const ChipWrite& w : SilenceWrites()) Encode(w, &silence_);
    if (kind_ == DeviceKind::kOpl2Board) {
      Opl2BoardReset(&clear_);
    } else if (kind_ == DeviceKind::kRetroWave) {
      RetroWaveReset(&clear_);
    } else {
      for (const ChipWrite& w : ClearWrites(true)) Encode(w, &clear_);
    }
    bytes_.reserve(16);
  }

  bool Start() override {
    if (boot_ns_) SleepUntil(MonotonicNanoseconds() + boot_ns_);
    if (kind_ == DeviceKind::kRetroWave) {
      std::vector<uint8_t> start;
      RetroWaveStart(&start);
      if (!Send(start)) return false;
    }
    return Reset();
  }

  bool Write(uint8_t reg, uint8_t value) override {
    bytes_.clear();
    Encode({0, reg, value}, &bytes_);
    return Send(bytes_);
  }

  bool Reset() override {
    if (!Send(silence_)) return false;
    SleepUntil(sent_at_ + kReleaseNanoseconds);
    if (!Send(clear_)) return false;
    if (kind_ == DeviceKind::kOpl2Board) SleepUntil(sent_at_ + kBoardResetWaitNs);
    return true;
  }

  void ResetFromSignal() override {
    const uint32_t rate = link_->BytesPerSecond();
    if (!link_->Write(silence_.data(), silence_.size())) return;
    uint64_t wait = kReleaseNanoseconds;
    if (rate) wait += link_->Queued() * 1'000'000'000ull / rate;
    SleepUntil(MonotonicNanoseconds() + std::min<uint64_t>(wait, 500'000'000));
    link_->Write(clear_.data(), clear_.size());
  }

  LinkState State() const override { return link_->state; }
  int Error() const override { return link_->error; }

 private:
  void Encode(const ChipWrite& w, std::vector<uint8_t>* out) const {
    switch (kind_) {
      case DeviceKind::kOpl2Board: EncodeOpl2Board(w.reg, w.value, out); break;
      case DeviceKind::kRetroWave: EncodeRetroWave(w.bank, w.reg, w.value, out); break;
      default: EncodeThreeByte(w.bank, w.reg, w.value, out); break;
    }
  }

  // The line sends a byte every 1/rate seconds from when it is free and the
  // byte has been taken.
  bool Send(const std::vector<uint8_t>& bytes) {
    const uint64_t before = MonotonicNanoseconds();
    if (!link_->Write(bytes.data(), bytes.size())) return false;
    const uint64_t after = MonotonicNanoseconds();
    const uint32_t rate = link_->BytesPerSecond();
    if (rate) wire_free_ = std::max(wire_free_, before) + bytes.size() * 1'000'000'000ull / rate;
    sent_at_ = std::max(wire_free_, after);
    return true;
  }

  DeviceKind kind_;
  std::unique_ptr<ByteLink> link_;
  uint64_t boot_ns_;
  std::vector<uint8_t> silence_, clear_, bytes_;
  uint64_t wire_free_ = 0;
};

// The chips written one register at a time with waits: the parallel port
// adapters and the ISA cards.
class WaitedDevice : public OplDevice {
 public:
  explicit WaitedDevice(bool opl3) : silence_(SilenceWrites()), clear_(ClearWrites(opl3)) {}

  bool Start() override { return Reset(); }
  bool Write(uint8_t reg, uint8_t value) override { return Put({0, reg, value}); }
  bool Reset() override {
    for (const ChipWrite& w : silence_)
      if (!Put(w)) return false;
    SleepUntil(MonotonicNanoseconds() + kReleaseNanoseconds);
    for (const ChipWrite& w : clear_)
      if (!Put(w)) return false;
    return true;
  }
  void ResetFromSignal() override { Reset(); }

 protected:
  // One write: the register, the address wait, the value; the data wait is
  // kept before the next write, so time spent waiting for it counts.
  virtual bool Put(const ChipWrite& w) = 0;

  const std::vector<ChipWrite> silence_, clear_;
  uint64_t ready_at_ = 0;
};

// OPL2LPT / OPL3LPT: the register or the value on the data lines, then a
// pulse of control bit 2 (set, clear, set) writes it to the chip; bit 0 set
// during the pulse picks the address port, clear the data port, and on the
// OPL3LPT bit 3 clear picks the second register set.
class Parallel : public WaitedDevice {
 public:
  Parallel(DeviceKind kind, std::unique_ptr<ParallelPort> port)
      : WaitedDevice(kind == DeviceKind::kOpl3Lpt), port_(std::move(port)) {}
  LinkState State() const override { return port_->state; }
  int Error() const override { return port_->error; }

 protected:
  bool Put(const ChipWrite& w) override {
    constexpr uint8_t kAddress[2][3] = {{0x0D, 0x09, 0x0D}, {0x05, 0x01, 0x05}};
    constexpr uint8_t kData[3] = {0x0C, 0x08, 0x0C};
    SpinUntil(ready_at_);
    const uint8_t* address = kAddress[w.bank & 1];
    if (!port_->Data(w.reg) || !Pulse(address)) return false;
    SpinUntil(MonotonicNanoseconds() + kAddressWaitNs);
    if (!port_->Data(w.value) || !Pulse(kData)) return false;
    sent_at_ = MonotonicNanoseconds();
    ready_at_ = sent_at_ + kDataWaitNs;
    return true;
  }

 private:
  bool Pulse(const uint8_t* control) {
    return port_->Control(control[0]) && port_->Control(control[1]) && port_->Control(control[2]);
  }
  std::unique_ptr<ParallelPort> port_;
};

// An AdLib-compatible card: the register at base, the value at base + 1.
// DOS programs waited by reading the status port 6 and 35 times; here the
// waits are timed on the clock, which holds on any machine.
class Isa : public WaitedDevice {
 public:
  Isa(std::unique_ptr<PortIo> io, uint16_t base) : WaitedDevice(false), io_(std::move(io)), base_(base) {}
  LinkState State() const override { return LinkState::kOk; }
  int Error() const override { return 0; }

 protected:
  bool Put(const ChipWrite& w) override {
    SpinUntil(ready_at_);
    io_->Out(base_, w.reg);
    SpinUntil(MonotonicNanoseconds() + kAddressWaitNs);
    io_->Out(static_cast<uint16_t>(base_ + 1), w.value);
    sent_at_ = MonotonicNanoseconds();
    ready_at_ = sent_at_ + kDataWaitNs;
    return true;
  }

 private:
  std::unique_ptr<PortIo> io_;
  uint16_t base_;
};

}  // namespace

std::unique_ptr<OplDevice> SerialDevice(DeviceKind kind, std::unique_ptr<ByteLink> link, uint64_t boot_ns) {
  return std::make_unique<Serial>(kind, std::move(link), boot_ns);
}

std::unique_ptr<OplDevice> ParallelDevice(DeviceKind kind, std::unique_ptr<ParallelPort> port) {
  return std::make_unique<Parallel>(kind, std::move(port));
}

std::unique_ptr<OplDevice> PortDevice(std::unique_ptr<PortIo> io, uint16_t base) {
  return std::make_unique<Isa>(std::move(io), base);
}

}  // namespace platform::hardware
