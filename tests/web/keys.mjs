// Keys: every key of the terminal's key decoder, pressed in the page, reaches
// the program as the PC code the terminal player gets for it: the character,
// or 0 and the enhanced keyboard's scan code (plain, Shift, Ctrl, Alt).
import { check, until, withPage } from './lib.mjs';

// name: [plain, Shift, Ctrl, Alt] scan codes.
const kExtended = {
  ArrowUp: [0x48, 0x48, 0x8d, 0x98], ArrowDown: [0x50, 0x50, 0x91, 0xa0],
  ArrowLeft: [0x4b, 0x4b, 0x73, 0x9b], ArrowRight: [0x4d, 0x4d, 0x74, 0x9d],
  Home: [0x47, 0x47, 0x77, 0x97], End: [0x4f, 0x4f, 0x75, 0x9f],
  PageUp: [0x49, 0x49, 0x84, 0x99], PageDown: [0x51, 0x51, 0x76, 0xa1],
  Insert: [0x52, 0x52, 0x92, 0xa2], Delete: [0x53, 0x53, 0x93, 0xa3],
  F1: [0x3b, 0x54, 0x5e, 0x68], F2: [0x3c, 0x55, 0x5f, 0x69], F3: [0x3d, 0x56, 0x60, 0x6a],
  F4: [0x3e, 0x57, 0x61, 0x6b], F5: [0x3f, 0x58, 0x62, 0x6c], F6: [0x40, 0x59, 0x63, 0x6d],
  F7: [0x41, 0x5a, 0x64, 0x6e], F8: [0x42, 0x5b, 0x65, 0x6f], F9: [0x43, 0x5c, 0x66, 0x70],
  F10: [0x44, 0x5d, 0x67, 0x71], F11: [0x85, 0x87, 0x89, 0x8b], F12: [0x86, 0x88, 0x8a, 0x8c],
};
// Alt with a character: 0 and the scan code of its key (US layout).
const kAltScan = { a: 0x1e, d: 0x20, q: 0x10, x: 0x2d, z: 0x2c, m: 0x32, 1: 0x78, 0: 0x81, '-': 0x82 };

const cases = [];
for (const [key, scans] of Object.entries(kExtended))
  ['', 'Shift+', 'Control+', 'Alt+'].forEach((mod, i) => cases.push([mod + key, [0, scans[i]]]));
cases.push(['Enter', [0x0d]], ['Tab', [0x09]], ['Shift+Tab', [0, 0x0f]],
           ['Backspace', [0x08]], ['Space', [0x20]], ['Control+Space', [0, 0x03]],
           ['Alt+Enter', [0, 0x1c]], ['Alt+Escape', [0, 0x01]], ['Alt+Backspace', [0, 0x0e]]);
for (let c = 0x21; c < 0x7f; ++c) cases.push([String.fromCharCode(c), [c]]);
for (let c = 0; c < 26; ++c) {
  const letter = String.fromCharCode(0x61 + c);
  // Ctrl+T, N and W are the browser's own (new tab, new window, close).
  if (!'tnw'.includes(letter)) cases.push([`Control+${letter}`, [c + 1]]);
}
for (const [ch, scan] of Object.entries(kAltScan)) cases.push([`Alt+${ch}`, [0, scan]]);
// Characters beyond ASCII arrive as their code page 437 byte.
cases.push(['é', [0x82]], ['ü', [0x81]], ['£', [0x9c]], ['ß', [0xe1]]);
// AltGr with a key types that key's third character, no Alt combination.
cases.push(['AltGr+@', [0x40]]);
// Esc ends the player: the last key.
cases.push(['Escape', [0x1b]]);

await withPage(async (page) => {
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.screens > 0);
  const wrong = [];
  for (const [key, expected] of cases) {
    const before = await page.evaluate(() => window.hscplay.keyCount);
    if (key === 'AltGr+@') {
      await page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: '@', ctrlKey: true, altKey: true, modifierAltGraph: true })));
    } else if (key.length === 1 && key.charCodeAt(0) > 0x7f) {
      // No key of the US layout types it: the key event that a keyboard with
      // such a key sends.
      await page.evaluate((k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k })), key);
    } else {
      await page.keyboard.press(key);
    }
    try {
      await until(page, (n) => window.hscplay.keyCount > n, before, 5);
    } catch {
      wrong.push(`${key}: nothing reached the program`);
      continue;
    }
    const got = await page.evaluate(() => window.hscplay.keyed[window.hscplay.keyed.length - 1]);
    if (JSON.stringify(got) !== JSON.stringify(expected))
      wrong.push(`${key}: got ${got.map((b) => b.toString(16))}, want ${expected.map((b) => b.toString(16))}`);
  }
  check(wrong.length === 0, `${cases.length - wrong.length} of ${cases.length} keys reach the program as their PC code` +
        (wrong.length ? `\n  ${wrong.join('\n  ')}` : ''));
  await until(page, () => window.hscplay.ended);
  const credits = await page.evaluate(() => String.fromCharCode(...window.hscplay.video.filter((_, i) => i % 2 === 0)));
  check(/Thanks for listening to hscplay/.test(credits), 'Esc ended the player with its credit lines on the screen');
  // A key after the end starts the player afresh.
  await page.keyboard.press('x');
  await until(page, () => !window.hscplay.ended && String.fromCharCode(...window.hscplay.video.filter((_, i) => i % 2 === 0)).includes('DRoP 2 DoS'));
  check(true, 'a key after the end starts the player again');
});
