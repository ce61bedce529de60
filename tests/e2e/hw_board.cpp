// A board on a pseudo-terminal for the whole-program tests: `hw_board
// PROTOCOL PORT LOG [UNPLUG_AFTER]` makes PORT a link to the slave of a new
// pair, reads the master as the board would (opl2board, nukeykt, retrowave)
// and appends each write it decodes to LOG as "BANK REG VALUE" in
// hexadecimal, a reset command as "reset". After UNPLUG_AFTER writes it
// closes the master, as a board pulled out. It ends on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/hardware/decoders.h"

namespace {
volatile sig_atomic_t stop = 0;
void OnTerm(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: hw_board opl2board|nukeykt|retrowave PORT LOG [UNPLUG_AFTER]\n");
    return 2;
  }
  using platform::hardware::DeviceKind;
  const std::string protocol = argv[1];
  const DeviceKind kind = protocol == "opl2board" ? DeviceKind::kOpl2Board
                          : protocol == "nukeykt" ? DeviceKind::kThreeByte
                                                  : DeviceKind::kRetroWave;
  const long unplug_after = argc > 4 ? std::atol(argv[4]) : -1;
  signal(SIGTERM, OnTerm);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) || unlockpt(master)) return 1;
  const char* slave = ptsname(master);
  int hold = open(slave, O_RDWR | O_NOCTTY);  // no hang-up between programs
  termios t;
  tcgetattr(hold, &t);
  cfmakeraw(&t);
  tcsetattr(hold, TCSANOW, &t);
  unlink(argv[2]);
  if (symlink(slave, argv[2]) != 0) return 1;
  FILE* log = std::fopen(argv[3], "a");
  if (!log) return 1;
  hwtest::Decoder decoder(kind);
  size_t logged = 0;
  uint8_t buffer[4096];
  while (!stop) {
    if (master >= 0 && unplug_after >= 0 && static_cast<long>(decoder.writes.size()) >= unplug_after) {
      close(hold);
      close(master);
      master = hold = -1;
      std::fprintf(log, "unplugged\n");
      std::fflush(log);
    }
    if (master < 0) {
      usleep(10000);
      continue;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) continue;
    decoder.Feed(buffer, static_cast<size_t>(n));
    for (; logged < decoder.writes.size(); ++logged) {
      const auto& w = decoder.writes[logged];
      if (w == hwtest::kResetCommand) std::fprintf(log, "reset\n");
      else std::fprintf(log, "%X %02X %02X\n", w.bank, w.reg, w.value);
    }
    std::fflush(log);
  }
  return 0;
}
