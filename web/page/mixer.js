// Mute and solo, as hsctool play's keys: 1-9 mute a channel or bring it
// back, 0 brings every channel back, S and then a digit hears that channel
// alone (S and the same digit again: every channel). In rhythm mode
// channels 7-9 are the drums: 7 the bass drum, 8 the hi-hat and the snare,
// 9 the tom-tom and the cymbal. The chip computes every channel all the
// same: one brought back sounds at once as it would have.

const kChannels = 9;
const kAll = (1 << kChannels) - 1;
// The chip's sum mask: bits 0-8 the channels, 9-13 the drums, each drum
// heard while its channel is (opl2::Chip::SetSumMask).
const kDrumUnits = 0x3e00;

export class Mixer {
  constructor() {
    this.muted = 0;  // bit c - 1 for channel c
    this.armed = false;  // S was pressed: a digit solos
  }

  // A key's name (KeyboardEvent.key): true when it was the mixer's.
  key(name) {
    const armed = this.armed;
    this.armed = false;
    if (name === 's' || name === 'S') {
      this.armed = !armed;
      return true;
    }
    if (!/^[0-9]$/.test(name)) return armed;
    const c = Number(name);
    if (c === 0) this.muted = 0;
    else if (armed) this.muted = this.muted === (kAll & ~(1 << (c - 1))) ? 0 : kAll & ~(1 << (c - 1));
    else this.muted ^= 1 << (c - 1);
    return true;
  }

  units() {
    return (kAll & ~this.muted) | kDrumUnits;
  }

  // What the page shows: each channel heard or muted, and a solo to come.
  show(element) {
    element.replaceChildren('Channels ');
    for (let c = 1; c <= kChannels; ++c) {
      const span = document.createElement('span');
      span.textContent = String(c);
      span.className = this.muted & (1 << (c - 1)) ? 'muted' : 'heard';
      element.append(span, ' ');
    }
    element.append(this.armed ? '- solo: press 1-9' : '- 1-9 mute, 0 all, S and a digit solo');
  }
}
