// The keyboard light show: Num Lock stands for channels 1, 4, 7, Caps Lock
// for 2, 5, 8 and Scroll Lock for 3, 6, 9; a light is on while one of its
// channels has just started a note.
#pragma once
#include <cstdint>

constexpr uint8_t kScrollLock = 0x10;
constexpr uint8_t kNumLock = 0x20;
constexpr uint8_t kCapsLock = 0x40;

void LightOn(uint8_t mask);
void LightOff(uint8_t mask);
// Sets all three lights (and FrontEnd's record of them) from the status
// copy's MeterFlash.
void UpdateLights();
// Num Lock on, Caps Lock and Scroll Lock off, in this order.
void FixedLights();
