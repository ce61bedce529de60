// Which environment the player runs in: 0 plain DOS, 1 OS/2, 2 Windows,
// 3 DESQview. DetectEnvironment repeats every test on each call.
#pragma once
#include <cstdint>

extern uint8_t EnvironmentKind;

void DetectEnvironment();
