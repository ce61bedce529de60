// The keyboard LEDs of a Linux virtual console. KDSETLED sets the LEDs alone
// (bit 0 Scroll Lock, 1 Num Lock, 2 Caps Lock) and leaves the keyboard's lock
// state as it is; a value with a bit above these gives the LEDs back to the
// keyboard, which shows its lock state again. KDGETLED answers only on a
// virtual console, which is how one is recognised.
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal/internal.h"

namespace platform::terminal {
namespace {

constexpr unsigned char kLedsToKeyboard = 0xFF;

}  // namespace

int OpenConsoleLeds() {
  char leds = 0;
  return ioctl(STDIN_FILENO, KDGETLED, &leds) == 0 ? STDIN_FILENO : -1;
}

bool SetConsoleLeds(int fd, uint8_t flags) {
  unsigned long leds = ((flags & 0x10) ? LED_SCR : 0) | ((flags & 0x20) ? LED_NUM : 0) | ((flags & 0x40) ? LED_CAP : 0);
  return ioctl(fd, KDSETLED, leds) == 0;
}

void ReleaseConsoleLeds(int fd) {
  if (fd >= 0) ioctl(fd, KDSETLED, static_cast<unsigned long>(kLedsToKeyboard));
}

}  // namespace platform::terminal
