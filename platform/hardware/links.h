// How the host reaches a board: a byte stream (a serial port), a parallel
// port's data and control lines (Linux ppdev), or I/O ports (an ISA card).
// Each is a small interface with the real one here and recording doubles in
// the tests. Every call is async-signal-safe (plain system calls, no
// allocation), so the reset on an ending signal may use them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::hardware {

// Why a link stopped: kGone for a device that went away (EIO, ENXIO, EPIPE,
// a hang-up: unplugged), kFailed for any other error.
enum class LinkState { kOk, kGone, kFailed };

class ByteLink {
 public:
  virtual ~ByteLink() = default;
  // Sends all n bytes: partial writes and a full buffer (EAGAIN: a wait for
  // room) are looped, never dropped. False when the link failed.
  virtual bool Write(const uint8_t* bytes, size_t n) = 0;
  // The line's rate in bytes a second (0: none, as fast as it takes them).
  virtual uint32_t BytesPerSecond() const = 0;
  // What Write met on its way: EAGAIN waits and partial writes.
  virtual uint64_t Waits() const { return 0; }
  virtual uint64_t PartialWrites() const { return 0; }
  // Bytes written and not yet sent on the line, where the system knows.
  virtual size_t Queued() const { return 0; }
  LinkState state = LinkState::kOk;
  int error = 0;  // errno of the failure
};

class ParallelPort {
 public:
  virtual ~ParallelPort() = default;
  virtual bool Data(uint8_t value) = 0;
  virtual bool Control(uint8_t value) = 0;
  LinkState state = LinkState::kOk;
  int error = 0;
};

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  virtual uint8_t In(uint16_t port) = 0;
};

// CLOCK_MONOTONIC in nanoseconds, and a busy wait until a time on it (the
// waits between a chip's writes are microseconds, below a sleep's grain).
uint64_t MonotonicNanoseconds();
void SpinUntil(uint64_t ns);

// A tty at `baud` (8N1, raw, no flow control, non-blocking), locked with
// flock when `lock` (another program cannot share the board). Null, with
// *error, when it cannot be opened. `write_call` stands for write(2) (tests
// give one that takes part of a write, or none).
using WriteCall = long (*)(int fd, const void* bytes, size_t n);
std::unique_ptr<ByteLink> OpenSerial(const std::string& path, uint32_t baud, bool lock, std::string* error,
                                     WriteCall write_call = nullptr);
// A ppdev parallel port, claimed (PPCLAIM) until the link goes.
std::unique_ptr<ParallelPort> OpenParallel(const std::string& path, std::string* error);
// I/O ports base and base+1, by ioperm (CAP_SYS_RAWIO; x86 only).
std::unique_ptr<PortIo> OpenPortIo(uint16_t base, std::string* error);

// The state an errno gives a link.
LinkState StateOf(int error);

}  // namespace platform::hardware
