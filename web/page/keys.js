// Keys: the bytes a terminal (xterm) sends for each key press, and which key
// presses are the page's to take. The player reads the cursor keys, Enter,
// Esc and D, the page itself the digits and S (mute and solo): only those
// are kept from the browser, and only without Ctrl, Alt or Meta, so that the
// browser's own keys (F5, Ctrl+R, Alt+Left, Ctrl+L, Tab...) do what they do
// everywhere. Every key still reaches the program, as in a terminal.

const kCsiKeys = {
  ArrowUp: 'A', ArrowDown: 'B', ArrowRight: 'C', ArrowLeft: 'D', Home: 'H', End: 'F',
  F1: 'P', F2: 'Q', F3: 'R', F4: 'S',
};
const kTildeKeys = {
  Insert: 2, Delete: 3, PageUp: 5, PageDown: 6,
  F5: 15, F6: 17, F7: 18, F8: 19, F9: 20, F10: 21, F11: 23, F12: 24,
};
const kTakenKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Enter', 'Escape']);
const utf8 = new TextEncoder();

function modifiers(e) {
  // AltGr (reported as Ctrl and Alt on some systems) types a character of its
  // own; it is no modifier of that character.
  const altGr = e.getModifierState && e.getModifierState('AltGraph');
  return { ctrl: e.ctrlKey && !altGr, alt: e.altKey && !altGr };
}

export function terminalBytes(e) {
  const { ctrl: ctrlKey, alt: altKey } = modifiers(e);
  const m = 1 + (e.shiftKey ? 1 : 0) + (altKey ? 2 : 0) + (ctrlKey ? 4 : 0);
  const esc = '\x1b';
  let text = null;
  if (e.key in kCsiKeys) {
    const f = kCsiKeys[e.key];
    if (m > 1) text = `${esc}[1;${m}${f}`;
    else text = e.key.startsWith('F') ? `${esc}O${f}` : `${esc}[${f}`;
  } else if (e.key in kTildeKeys) {
    text = m > 1 ? `${esc}[${kTildeKeys[e.key]};${m}~` : `${esc}[${kTildeKeys[e.key]}~`;
  } else if (e.key === 'Tab') {
    text = e.shiftKey ? `${esc}[Z` : '\t';
  } else if (e.key === 'Enter') {
    text = '\r';
  } else if (e.key === 'Backspace') {
    text = '\x7f';
  } else if (e.key === 'Escape') {
    text = esc;
  } else if (e.key.length === 1 || (e.key.length === 2 && e.key.codePointAt(0) > 0xffff)) {
    let ch = e.key;
    if (ctrlKey && !altKey) {
      const c = ch.toUpperCase().charCodeAt(0);
      if (c >= 0x40 && c <= 0x5f) ch = String.fromCharCode(c - 0x40);  // Ctrl+@ .. Ctrl+_
      else if (ch === ' ') ch = '\x00';
      else if (ch === '?') ch = '\x7f';
      else return null;
    }
    text = ch;
  } else {
    return null;
  }
  if (altKey && !(e.key in kCsiKeys) && !(e.key in kTildeKeys) && e.key !== 'Tab') text = esc + text;
  return Array.from(utf8.encode(text));
}

// Whether the page keeps the key from the browser (preventDefault).
export function pageTakes(e) {
  const { ctrl, alt } = modifiers(e);
  if (ctrl || alt || e.metaKey) return false;
  return kTakenKeys.has(e.key) || /^[0-9dDsS]$/.test(e.key);
}

// Whether a focused control acts on the key itself (a button or the file
// picker on Enter and Space, a text field on everything): the key is then the
// control's, not the player's.
export function controlTakes(e) {
  const t = e.target;
  if (!(t instanceof Element)) return false;
  if (t.isContentEditable || t.matches('textarea, select, input:not([type=file]):not([type=button])')) return true;
  return t.matches('button, a[href], input, summary, [role=button]') && (e.key === 'Enter' || e.key === ' ');
}

// The bytes of a plain press of the key (a KeyboardEvent key name), as the
// page's own on-screen keys send it.
export function keyBytes(key) {
  return terminalBytes({ key, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false });
}
