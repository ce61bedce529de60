// A register schedule of the chip's recordings (NAME.sched on stdin) played
// on the OPL2 core from its reset; writes each sample's decoded DAC word and
// 18-bit sum as 32-bit little-endian words, shifted left by 8 as a 24-bit
// recording is read into 32 bits.
#include <opl2/opl2.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main() {
  opl2::Chip chip;
  std::vector<int32_t> dac, sum;
  unsigned long long n, done = 0;
  unsigned reg, value;
  for (std::string line; std::getline(std::cin, line);) {
    if (std::sscanf(line.c_str(), "# nsamples %llu", &n) == 1) {
      dac.resize(n);
      sum.resize(n);
    } else if (std::sscanf(line.c_str(), "%llu %x %x", &n, &reg, &value) == 3 && done <= n && n <= dac.size()) {
      chip.RenderChip(dac.data() + done, sum.data() + done, n - done);
      chip.WriteRegisterAt(done = n, static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
    }
  }
  chip.RenderChip(dac.data() + done, sum.data() + done, dac.size() - done);
  for (size_t i = 0; i < dac.size(); ++i) {
    const int32_t frame[2] = {dac[i] * 256, sum[i] * 256};
    std::fwrite(frame, sizeof frame, 1, stdout);
  }
}
