// File permissions that hold for root too: while a NoOverride lives, the
// calling thread has CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of its
// effective set, so a file or folder without read permission cannot be read.
// They stay permitted and come back at the end of the scope. Without those
// capabilities (an ordinary user) it changes nothing.
#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class NoOverride {
 public:
  NoOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~NoOverride() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }
  NoOverride(const NoOverride&) = delete;
  NoOverride& operator=(const NoOverride&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};
