// Times as the tools print them. Minutes are not carried into hours: 75
// minutes read 75:00.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

// "m:ss", whole seconds (the fraction cut): 75.9 s reads 1:15.
inline std::string MinutesSeconds(double seconds) {
  const uint64_t s = static_cast<uint64_t>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                static_cast<unsigned long long>(s % 60));
  return text;
}

// "m:ss.t", to the nearest tenth: 59.96 s reads 1:00.0.
inline std::string MinutesSecondsTenths(double seconds) {
  const long tenths = std::lround(seconds * 10);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// Seconds to two decimals ("75.90"), as info and vgm give lengths.
inline std::string DecimalSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}
