#include "support/environment.h"

#include "platform/dos/dos.h"

uint8_t EnvironmentKind = 0;

// Each environment answers a DOS or multiplex call of its own, asked in this
// order, and the first that answers decides:
//   INT 21h AH=30h      major version (AL) 20 or more is the OS/2 DOS box;
//   INT 21h AX=2B01h    set date with CX=4445h DX=5351h ("DESQ"): plain DOS
//                       rejects the impossible date with AL=FFh, DESQview
//                       answers with anything else;
//   INT 2Fh AX=160Ah    Windows clears AX; anything else is no Windows.
void DetectEnvironment() {
  EnvironmentKind = 0;
  if ((platform::dos::DosVersion() & 0xFF) >= 20) {
    EnvironmentKind = 1;
    return;
  }
  if (platform::dos::DesqviewCheck() != 0xFF) {
    EnvironmentKind = 3;
    return;
  }
  if (platform::dos::WindowsCheck() == 0) EnvironmentKind = 2;
}
