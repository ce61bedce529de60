// Terminal key sequences handled (xterm, the Linux console, rxvt, tmux):
//   ESC [ A/B/C/D/H/F        cursor keys, Home, End (ESC O ... the same in
//                            application mode)
//   ESC [ n ~                1/7 Home, 2 Ins, 3 Del, 4/8 End, 5 PgUp, 6 PgDn,
//                            11-15 F1-F5, 17-21 F6-F10, 23-24 F11-F12
//   ESC [ 1 ; m X, ESC [ n ; m ~   the same with modifiers m = 1 + (1 Shift,
//                            2 Alt, 4 Ctrl, 8 Meta taken as Alt)
//   ESC [ n ^ / $ / @        rxvt's Ctrl / Shift / Ctrl+Shift forms
//   ESC O P/Q/R/S, ESC [ [ A-E   F1-F4, and F1-F5 of the Linux console
//   ESC [ Z                  Shift+Tab
// Sequences not listed are swallowed whole. DEL (7Fh) is the Backspace key
// (08h), NUL is Ctrl+@ (0, 03h); UTF-8 characters become their code page 437
// byte, or nothing.
#include "platform/key_decoder.h"

#include "platform/cp437.h"

namespace platform {
namespace {

enum Extended { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kF1 };

// PC scan codes of the extended keys: plain, Shift, Ctrl, Alt (enhanced
// keyboard, as INT 16h delivers them; Shift leaves the cursor block as it is).
constexpr uint8_t kExtendedScan[][4] = {
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4B, 0x4B, 0x73, 0x9B},
    {0x4D, 0x4D, 0x74, 0x9D}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3},
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},  // F1-F3
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},  // F4-F6
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},  // F7-F9
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},  // F10-F12
};
constexpr uint8_t kShiftTabScan = 0x0F;
// Ctrl+@ (the terminal's NUL byte): character 0 with the scan code of the 2
// key, so it reads as an extended key, as on the PC.
constexpr uint8_t kCtrlAtScan = 0x03;

// The PC's scan code of the key that types each ASCII character, as Alt plus
// that key delivers it (US layout: letters by keyboard row, the digit row
// 78h-83h on Alt, the other keys their own make codes).
constexpr auto kAltScan = [] {
  struct Table {
    uint8_t scan[128] = {};
  } t;
  auto row = [&t](const char* keys, uint8_t first) {
    for (int i = 0; keys[i]; ++i) {
      t.scan[static_cast<uint8_t>(keys[i])] = static_cast<uint8_t>(first + i);
      if (keys[i] >= 'a' && keys[i] <= 'z') t.scan[keys[i] - 0x20] = static_cast<uint8_t>(first + i);
    }
  };
  row("qwertyuiop[]", 0x10);
  row("asdfghjkl;'`", 0x1E);
  row("\\zxcvbnm,./", 0x2B);
  row("{}", 0x1A);
  row(":\"~", 0x27);
  row("|", 0x2B);
  row("<>?", 0x33);
  row("1234567890-=", 0x78);
  row("!@#$%^&*()_+", 0x78);
  t.scan[0x20] = 0x39;  // space
  t.scan[0x08] = 0x0E;  // Backspace
  t.scan[0x7F] = 0x0E;
  t.scan[0x09] = 0xA5;  // Tab
  t.scan[0x0D] = 0x1C;  // Enter
  t.scan[0x0A] = 0x1C;
  t.scan[0x1B] = 0x01;  // Esc
  // Ctrl+letter with Alt: the letter's key.
  for (int c = 1; c <= 26; ++c)
    if (t.scan[c] == 0) t.scan[c] = t.scan['a' + c - 1];
  return t;
}();

// Modifier column of kExtendedScan for an xterm modifier parameter.
int ModifierColumn(int m, bool alt) {
  int bits = m > 1 ? m - 1 : 0;
  if (alt || (bits & (2 | 8))) return 3;
  if (bits & 4) return 2;
  if (bits & 1) return 1;
  return 0;
}

}  // namespace

int KeyDecoder::Next() {
  if (out_.empty()) return -1;
  uint8_t b = out_.front();
  out_.pop_front();
  return b;
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  alt_ = false;
  params_.clear();
  utf8_left_ = 0;
  out_.clear();
}

void KeyDecoder::Ground(uint8_t byte) {
  alt_ = false;
  if (byte == 0x1B) {
    state_ = State::kEscape;
  } else if (byte == 0x00) {
    EmitExtended(kCtrlAtScan);
  } else if (byte == 0x7F) {
    Emit(0x08);
  } else if (byte >= 0x80) {
    // UTF-8 lead byte: the count of continuation bytes to come.
    if ((byte & 0xE0) == 0xC0) {
      utf8_ = byte & 0x1F;
      utf8_left_ = 1;
    } else if ((byte & 0xF0) == 0xE0) {
      utf8_ = byte & 0x0F;
      utf8_left_ = 2;
    } else if ((byte & 0xF8) == 0xF0) {
      utf8_ = byte & 0x07;
      utf8_left_ = 3;
    } else {
      return;  // a stray continuation byte
    }
    state_ = State::kUtf8;
  } else {
    Emit(byte);
  }
}

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      Ground(byte);
      return;

    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        params_.clear();
      } else if (byte == 0x1B && !alt_) {
        alt_ = true;  // ESC ESC: Alt with what follows, or Alt+Esc
      } else if (byte >= 0x80) {
        // Alt with a non-ASCII character: an extended key of no name; the
        // rest of the character is swallowed.
        EmitExtended(0);
        Ground(byte);
        if (state_ == State::kUtf8) utf8_ = 0x110000;  // never a code page 437 character
      } else {
        EmitExtended(kAltScan.scan[byte]);
        state_ = State::kGround;
        alt_ = false;
      }
      return;

    case State::kCsi:
      if (params_.empty() && byte == '[') {
        state_ = State::kLinuxFunction;
      } else if (byte >= 0x20 && byte <= 0x3F) {
        if (params_.size() < 16) params_.push_back(static_cast<char>(byte));
      } else if (byte >= 0x40 && byte <= 0x7E) {
        EndCsi(byte);
      } else {
        // Not part of a sequence: the sequence is dropped, the byte stands.
        state_ = State::kGround;
        Ground(byte);
      }
      return;

    case State::kSs3: {
      state_ = State::kGround;
      int column = alt_ ? 3 : 0;
      alt_ = false;
      switch (byte) {
        case 'A': return EmitExtended(kExtendedScan[kUp][column]);
        case 'B': return EmitExtended(kExtendedScan[kDown][column]);
        case 'C': return EmitExtended(kExtendedScan[kRight][column]);
        case 'D': return EmitExtended(kExtendedScan[kLeft][column]);
        case 'H': return EmitExtended(kExtendedScan[kHome][column]);
        case 'F': return EmitExtended(kExtendedScan[kEnd][column]);
        case 'P': case 'Q': case 'R': case 'S':
          return EmitExtended(kExtendedScan[kF1 + byte - 'P'][column]);
        case 'M': return Emit(0x0D);  // keypad Enter
        default:
          if (byte >= 'p' && byte <= 'y') return Emit(static_cast<uint8_t>('0' + byte - 'p'));  // keypad digits
          if (byte < 0x20 || byte == 0x7F) Ground(byte);
          return;
      }
    }

    case State::kLinuxFunction:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') EmitExtended(kExtendedScan[kF1 + byte - 'A'][alt_ ? 3 : 0]);
      alt_ = false;
      return;

    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        state_ = State::kGround;
        Ground(byte);
        return;
      }
      utf8_ = (utf8_ << 6) | (byte & 0x3F);
      if (--utf8_left_ == 0) {
        state_ = State::kGround;
        int cp437 = UnicodeToCp437(utf8_);
        if (cp437 >= 0) Emit(static_cast<uint8_t>(cp437));
      }
      return;
  }
}

void KeyDecoder::EndCsi(uint8_t final_byte) {
  state_ = State::kGround;
  bool alt = alt_;
  alt_ = false;
  // Parameters: numbers separated by ';', a private marker makes it no key.
  int p[2] = {0, 0};
  int count = 0;
  for (char ch : params_) {
    if (ch >= '0' && ch <= '9') {
      if (count == 0) count = 1;
      if (count <= 2 && p[count - 1] < 1000) p[count - 1] = p[count - 1] * 10 + (ch - '0');
    } else if (ch == ';') {
      count = count == 0 ? 2 : count + 1;
    } else {
      return;
    }
  }
  int column = ModifierColumn(p[1], alt);
  int key = -1;
  switch (final_byte) {
    case 'A': key = kUp; break;
    case 'B': key = kDown; break;
    case 'C': key = kRight; break;
    case 'D': key = kLeft; break;
    case 'H': key = kHome; break;
    case 'F': key = kEnd; break;
    case 'P': case 'Q': case 'R': case 'S': key = kF1 + final_byte - 'P'; break;
    case 'Z': return EmitExtended(kShiftTabScan);
    case '~': case '^': case '$': case '@':
      switch (p[0]) {
        case 1: case 7: key = kHome; break;
        case 2: key = kIns; break;
        case 3: key = kDel; break;
        case 4: case 8: key = kEnd; break;
        case 5: key = kPgUp; break;
        case 6: key = kPgDn; break;
        case 11: case 12: case 13: case 14: case 15: key = kF1 + p[0] - 11; break;
        case 17: case 18: case 19: case 20: case 21: key = kF1 + 5 + p[0] - 17; break;
        case 23: case 24: key = kF1 + 10 + p[0] - 23; break;
        default: return;
      }
      if (final_byte == '^' || final_byte == '@') column = alt ? 3 : 2;
      if (final_byte == '$') column = alt ? 3 : 1;
      break;
    default:
      return;
  }
  EmitExtended(kExtendedScan[key][column]);
}

void KeyDecoder::Timeout() {
  switch (state_) {
    case State::kEscape:
      if (alt_)
        EmitExtended(kAltScan.scan[0x1B]);
      else
        Emit(0x1B);
      break;
    case State::kCsi:
      if (params_.empty()) EmitExtended(kAltScan.scan[static_cast<uint8_t>('[')]);
      break;
    case State::kSs3:
      EmitExtended(kAltScan.scan[static_cast<uint8_t>('O')]);
      break;
    default:
      break;
  }
  state_ = State::kGround;
  alt_ = false;
}

int KeyDecoder::CapWait(int wait_ms, int since_input_ms) const {
  if (!Pending()) return wait_ms;
  const int left = kEscapeMs > since_input_ms ? kEscapeMs - since_input_ms : 0;
  return wait_ms < 0 || left < wait_ms ? left : wait_ms;
}

void KeyDecoder::Settle(int since_input_ms) {
  if (Pending() && since_input_ms >= kEscapeMs) Timeout();
}

}  // namespace platform
