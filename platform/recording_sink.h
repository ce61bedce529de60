// OPL sinks for tests, tools and benchmarks: one that records every register
// write in order, and one that only counts them.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/opl_sink.h"

namespace platform {

struct RegisterWrite {
  uint8_t reg;
  uint8_t value;
  bool operator==(const RegisterWrite&) const = default;
};

class RecordingSink : public OplSink {
 public:
  void WriteRegister(uint8_t reg, uint8_t value) override { writes.push_back({reg, value}); }
  void Clear() { writes.clear(); }
  std::vector<RegisterWrite> writes;
};

class CountingSink : public OplSink {
 public:
  void WriteRegister(uint8_t, uint8_t) override { ++count; }
  uint64_t count = 0;
};

}  // namespace platform
