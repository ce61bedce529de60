// The parallel-port adapters and the ISA card behind recording doubles: the
// lines each write sets, in order, and the gaps between them measured on the
// monotonic clock against the chip's minimum waits.
#include <gtest/gtest.h>

#include <vector>

#include "platform/hardware/device.h"
#include "platform/hardware/links.h"

namespace {

namespace hw = platform::hardware;
using hw::DeviceKind;

// One call made on a double, stamped as it arrives. The readers below find a write by its place in
// the list, and its waits as the difference of two stamps.
struct Event {
  char line;  // 'D' data, 'C' control, or the port's last digit for I/O
  uint8_t value;
  uint64_t at;
};

class RecordingPort : public hw::ParallelPort {
 public:
  explicit RecordingPort(std::vector<Event>* events) : events_(events) {}
  bool Data(uint8_t value) override { return Note('D', value); }
  bool Control(uint8_t value) override { return Note('C', value); }

 private:
  // It answers true each time, so the device goes on as if the port had taken the byte.
  bool Note(char line, uint8_t value) {
    events_->push_back({line, value, hw::MonotonicNanoseconds()});
    return true;
  }
  std::vector<Event>* events_;
};

class RecordingIo : public hw::PortIo {
 public:
  explicit RecordingIo(std::vector<Event>* events) : events_(events) {}
  void Out(uint16_t port, uint8_t value) override {
    // The low three bits name the port: 388h & 7 gives '0', the address, and 389h & 7 gives '1',
    // the data.
    events_->push_back({static_cast<char>('0' + (port & 7)), value, hw::MonotonicNanoseconds()});
  }
  uint8_t In(uint16_t) override { return 0; }

 private:
  std::vector<Event>* events_;
};

// The writes (bank, reg, value) the events make, checking each one's lines
// and its waits: `address` and `data` are the control sequences.
struct Waited {
  std::vector<hw::ChipWrite> writes;
  std::vector<std::string> faults;
};

// A write is eight events: the register on the data lines, three control values, the value on the
// data lines, three more control values. A fault is noted and the reading goes on, so one run
// shows them all.
Waited ReadParallel(const std::vector<Event>& e) {
  Waited w;
  const uint64_t none = 0;
  uint64_t data_done = none;
  for (size_t i = 0; i + 8 <= e.size(); i += 8) {
    // The bank is taken from the first control value: 05h is bank 1, and whatever else counts as
    // bank 0, whose sequence 0Dh, 09h, 0Dh then has to match.
    const bool bank1 = e[i + 1].value == 0x05;
    const uint8_t a[3] = {static_cast<uint8_t>(bank1 ? 0x05 : 0x0D), static_cast<uint8_t>(bank1 ? 0x01 : 0x09),
                          static_cast<uint8_t>(bank1 ? 0x05 : 0x0D)};
    const uint8_t d[3] = {0x0C, 0x08, 0x0C};
    bool ok = e[i].line == 'D' && e[i + 4].line == 'D';
    for (int k = 0; k < 3; ++k)
      ok = ok && e[i + 1 + k].line == 'C' && e[i + 1 + k].value == a[k] && e[i + 5 + k].line == 'C' &&
           e[i + 5 + k].value == d[k];
    if (!ok) w.faults.push_back("lines of write " + std::to_string(i / 8));
    // The wait after the address runs from the last of the first three control values to the next
    // change of the data lines.
    if (e[i + 4].at - e[i + 3].at < hw::kAddressWaitNs) w.faults.push_back("address wait " + std::to_string(i / 8));
    // The wait after the data spans two writes, from the last control value of one to the register
    // of the next, so the first write has none to check.
    if (data_done != none && e[i].at - data_done < hw::kDataWaitNs)
      w.faults.push_back("data wait " + std::to_string(i / 8));
    data_done = e[i + 7].at;
    w.writes.push_back({static_cast<uint8_t>(bank1), e[i].value, e[i + 4].value});
  }
  // The loop takes whole groups of eight: 20 events give two writes and leave four, reported here.
  if (e.size() % 8) w.faults.push_back("a write cut short");
  return w;
}

Waited ReadIsa(const std::vector<Event>& e) {
  Waited w;
  for (size_t i = 0; i + 2 <= e.size(); i += 2) {
    if (e[i].line != '0' || e[i + 1].line != '1') w.faults.push_back("ports of write " + std::to_string(i / 2));
    if (e[i + 1].at - e[i].at < hw::kAddressWaitNs) w.faults.push_back("address wait " + std::to_string(i / 2));
    // Event i - 1 is the value of the write before; at i = 0 there is none.
    if (i && e[i].at - e[i - 1].at < hw::kDataWaitNs) w.faults.push_back("data wait " + std::to_string(i / 2));
    w.writes.push_back({0, e[i].value, e[i + 1].value});
  }
  if (e.size() % 2) w.faults.push_back("a write cut short");
  return w;
}

std::vector<hw::ChipWrite> Reset(bool opl3) {
  std::vector<hw::ChipWrite> w = hw::SilenceWrites();
  const auto clear = hw::ClearWrites(opl3);
  w.insert(w.end(), clear.begin(), clear.end());
  return w;
}

TEST(WaitedDevices, LinesAndWaitsOfEveryWrite) {
  const std::vector<hw::ChipWrite> song = {{0, 0x20, 0x01}, {0, 0xA0, 0x44}, {0, 0xB0, 0x32}, {0, 0xB0, 0x12}};
  for (DeviceKind kind : {DeviceKind::kOpl2Lpt, DeviceKind::kOpl3Lpt, DeviceKind::kIoPort}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Declared before the device, so that it is destroyed after the double that writes to it.
    std::vector<Event> events;
    std::unique_ptr<hw::OplDevice> device =
        kind == DeviceKind::kIoPort ? hw::PortDevice(std::make_unique<RecordingIo>(&events), 0x388)
                                    : hw::ParallelDevice(kind, std::make_unique<RecordingPort>(&events));
    ASSERT_TRUE(device->Start());
    for (const hw::ChipWrite& w : song) ASSERT_TRUE(device->Write(w.reg, w.value));
    ASSERT_TRUE(device->Reset());
    const Waited got = kind == DeviceKind::kIoPort ? ReadIsa(events) : ReadParallel(events);
    // The message is evaluated just when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(got.faults.empty()) << got.faults.front();
    // Start() resets the chip before the song's first write, so the same reset is expected at both
    // ends.
    std::vector<hw::ChipWrite> expected = Reset(kind == DeviceKind::kOpl3Lpt);
    expected.insert(expected.end(), song.begin(), song.end());
    const auto reset = Reset(kind == DeviceKind::kOpl3Lpt);
    expected.insert(expected.end(), reset.begin(), reset.end());
    EXPECT_EQ(got.writes, expected);
  }
}

// The reset waits for the release between the silence and the clear.
TEST(WaitedDevices, ReleaseWaitedBeforeTheClear) {
  std::vector<Event> events;
  auto device = hw::PortDevice(std::make_unique<RecordingIo>(&events), 0x388);
  ASSERT_TRUE(device->Reset());
  // Each write on the card is two events, so this is the index of the clear's first event, and the
  // one before it is the last of the silence.
  const size_t silence = hw::SilenceWrites().size() * 2;
  ASSERT_GT(events.size(), silence);
  EXPECT_GE(events[silence].at - events[silence - 1].at, hw::kReleaseNanoseconds);
}

}  // namespace
