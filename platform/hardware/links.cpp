/*
 * Carries bytes and register values to a board over a tty, a ppdev port or x86 I/O ports. Each
 * Open function acquires the descriptor or the port permission, sets it up and hands it to a link
 * object whose destructor gives it back; on failure it closes what it opened and returns null with
 * *error set. The serial and parallel links remember their first failure in state and error, and
 * from then on refuse writes without touching the device.
 */
#include "platform/hardware/links.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::hardware {
namespace {

// A device that takes no byte for this long has stopped.
constexpr int kStallMilliseconds = 2000;

std::string Why(const std::string& path, int error) {
  std::string text = "cannot open '" + path + "': " + std::strerror(error);
  if (error == EACCES || error == EPERM) text += " (see 'hsctool devices' for the permissions a device needs)";
  return text;
}

speed_t SpeedOf(uint32_t baud) {
  switch (baud) {
    case 115200: return B115200;
    case 230400: return B230400;
    case 1000000: return B1000000;
    case 2000000: return B2000000;
    default: return B0;
  }
}

long PlainWrite(int fd, const void* bytes, size_t n) { return write(fd, bytes, n); }

class SerialLink : public ByteLink {
 public:
  SerialLink(int fd, uint32_t baud, WriteCall write_call) : fd_(fd), baud_(baud), write_(write_call) {}
  ~SerialLink() override { close(fd_); }

  // Loops until all bytes are taken or the link fails. If 3 bytes are offered and 1 is taken,
  // partial_ goes up by one and the loop offers the other 2. The state check comes first, so a
  // failed link returns false at once.
  bool Write(const uint8_t* bytes, size_t n) override {
    while (n > 0 && state == LinkState::kOk) {
      const ssize_t w = write_(fd_, bytes, n);
      if (w > 0) {
        if (static_cast<size_t>(w) < n) partial_.fetch_add(1, std::memory_order_relaxed);
        bytes += w;
        n -= static_cast<size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        waits_.fetch_add(1, std::memory_order_relaxed);
        pollfd p{fd_, POLLOUT, 0};
        // A result of 0 means the whole stall time went by with no room. An interrupted poll sets
        // no failure, so the loop tries the write again and a new full wait may follow.
        const int r = poll(&p, 1, kStallMilliseconds);
        if (r == 0) Fail(ETIMEDOUT, LinkState::kFailed);
        else if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) Fail(EIO, LinkState::kGone);
        else if (r < 0 && errno != EINTR) Fail(errno, StateOf(errno));
      } else {
        // A write that returns 0 sets no errno, so it is counted as EIO, which StateOf turns into
        // kGone.
        const int e = w < 0 ? errno : EIO;
        Fail(e, StateOf(e));
      }
    }
    return state == LinkState::kOk;
  }
  uint32_t BytesPerSecond() const override { return baud_ / 10; }  // 8N1: ten bits a byte
  uint64_t Waits() const override { return waits_.load(std::memory_order_relaxed); }
  uint64_t PartialWrites() const override { return partial_.load(std::memory_order_relaxed); }
  size_t Queued() const override {
    int n = 0;
    return ioctl(fd_, TIOCOUTQ, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
  }

 private:
  void Fail(int e, LinkState s) {
    error = e;
    state = s;
  }
  int fd_;
  uint32_t baud_;
  WriteCall write_;
  // Plain counts that guard no other data, so relaxed order is enough.
  std::atomic<uint64_t> waits_{0}, partial_{0};
};

class PpdevPort : public ParallelPort {
 public:
  explicit PpdevPort(int fd) : fd_(fd) {}
  // The claim is released while the descriptor is still open, since the ioctl needs it.
  ~PpdevPort() override {
    ioctl(fd_, PPRELEASE);
    close(fd_);
  }
  bool Data(uint8_t value) override { return Set(PPWDATA, value); }
  bool Control(uint8_t value) override { return Set(PPWCONTROL, value); }

 private:
  bool Set(unsigned long request, uint8_t value) {
    if (state != LinkState::kOk) return false;
    unsigned char v = value;
    if (ioctl(fd_, request, &v) == 0) return true;
    error = errno;
    state = StateOf(errno);
    return false;
  }
  int fd_;
};

#if defined(__x86_64__) || defined(__i386__)
class IsaPorts : public PortIo {
 public:
  explicit IsaPorts(uint16_t base) : base_(base) {}
  ~IsaPorts() override { ioperm(base_, 2, 0); }
  void Out(uint16_t port, uint8_t value) override { outb(value, port); }
  uint8_t In(uint16_t port) override { return inb(port); }

 private:
  uint16_t base_;
};
#endif

}  // namespace

LinkState StateOf(int error) {
  return error == EIO || error == ENXIO || error == EPIPE || error == ENODEV || error == ENOENT ? LinkState::kGone
                                                                                               : LinkState::kFailed;
}

uint64_t MonotonicNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

// A time already past returns at once, so a call with 0 costs one clock read.
void SpinUntil(uint64_t ns) {
  while (MonotonicNanoseconds() < ns) {
  }
}

std::unique_ptr<ByteLink> OpenSerial(const std::string& path, uint32_t baud, bool lock, std::string* error,
                                     WriteCall write_call) {
  // O_NONBLOCK makes a full buffer show as EAGAIN, which SerialLink::Write handles with a bounded
  // poll; a blocking write could hang for good.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = Why(path, errno);
    return nullptr;
  }
  termios modes;
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0) {
    *error = "'" + path + "' is not a serial port";
    close(fd);
    return nullptr;
  }
  // The lock is taken before the modes are changed, so a port that another program has locked
  // keeps its settings. It lasts as long as the descriptor, and stops only programs that also use
  // flock.
  if (lock && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *error = "'" + path + "' is in use by another program";
    close(fd);
    return nullptr;
  }
  cfmakeraw(&modes);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  // CLOCAL ignores the modem lines, so a board that does not drive carrier detect can still be
  // used.
  modes.c_cflag |= CS8 | CLOCAL | CREAD;
  const speed_t speed = SpeedOf(baud);
  cfsetispeed(&modes, speed);
  cfsetospeed(&modes, speed);
  if (tcsetattr(fd, TCSANOW, &modes) != 0) {
    *error = "cannot set '" + path + "' to " + std::to_string(baud) + " baud: " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<SerialLink>(fd, baud, write_call ? write_call : PlainWrite);
}

std::unique_ptr<ParallelPort> OpenParallel(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = Why(path, errno);
    return nullptr;
  }
  if (ioctl(fd, PPCLAIM) != 0) {
    *error = errno == ENOTTY ? "'" + path + "' is not a parallel port"
                             : "cannot claim '" + path + "': " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<PpdevPort>(fd);
}

std::unique_ptr<PortIo> OpenPortIo(uint16_t base, std::string* error) {
#if defined(__x86_64__) || defined(__i386__)
  // The permission belongs to the calling thread and to threads it creates afterwards, so the port
  // must be opened before the thread that writes to it is started.
  if (ioperm(base, 2, 1) != 0) {
    char ports[32];
    std::snprintf(ports, sizeof ports, "%Xh-%Xh", base, base + 1);
    *error = std::string("no access to I/O ports ") + ports + ": " + std::strerror(errno) +
             " (port I/O needs root or CAP_SYS_RAWIO)";
    return nullptr;
  }
  return std::make_unique<IsaPorts>(base);
#else
  (void)base;
  *error = "I/O ports exist on x86 machines only";
  return nullptr;
#endif
}

}  // namespace platform::hardware
