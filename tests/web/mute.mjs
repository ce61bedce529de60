// Mute and solo: 1-9 mute a channel or bring it back, 0 brings all back, S
// and a digit play that channel alone (again: all), as the page shows; the
// chip adds only what is heard (its sum mask: channels in bits 0-8, the drums
// in 9-13 with them), so all nine muted are silence and 0 brings the sound
// back at once; the mutes hold for the next module.
import { check, until, withPage } from './lib.mjs';

const kDrums = 0x3e00;
// Keys pressed from all heard, and the channels then muted.
const kCases = [
  [['1'], [1]],
  [['1', '1'], []],
  [['2', '5', '9'], [2, 5, 9]],
  [['2', '5', '0'], []],
  [['s', '3'], [1, 2, 4, 5, 6, 7, 8, 9]],
  [['s', '3', 's', '3'], []],
  [['s', '3', '3'], [1, 2, 3, 4, 5, 6, 7, 8, 9]],
  [['s', 'x', '2'], [2]],
  [['4', 's', '7'], [1, 2, 3, 4, 5, 6, 8, 9]],
  [['S', '8', '0'], []],
];
const heard = (muted) => (0x1ff & ~muted.reduce((m, c) => m | (1 << (c - 1)), 0)) | kDrums;
const shown = (page) => page.evaluate(() => [...document.querySelectorAll('#mix .muted')].map((e) => Number(e.textContent)));
const stats = (page) => page.evaluate(() => window.hscplay.requestStats());

await withPage(async (page) => {
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.screens > 0 && window.hscplay.context.state === 'running');
  await page.keyboard.press('Enter');
  await until(page, () => window.hscplay.playing === 'drive.hsc');
  for (const [keys, muted] of kCases) {
    await page.keyboard.press('0');
    for (const k of keys) await page.keyboard.press(k === 'S' ? 'Shift+S' : k);
    await page.waitForTimeout(150);
    const units = (await stats(page)).units;
    const onPage = await shown(page);
    check(units === heard(muted) && JSON.stringify(onPage) === JSON.stringify(muted),
          `${keys.join(' ')}: muted ${JSON.stringify(muted)}; the page shows ${JSON.stringify(onPage)}, the chip adds ${units.toString(16)}h`);
  }

  const peakOver = async (ms) => {
    await stats(page);  // the peak counts from here
    await page.waitForTimeout(ms);
    return (await stats(page)).peak;
  };
  await page.keyboard.press('0');
  for (const k of '123456789') await page.keyboard.press(k);
  await page.waitForTimeout(300);
  const silent = await peakOver(1000);
  check(silent === 0, `all nine muted: the output is silent (peak ${silent})`);
  await page.keyboard.press('0');
  await page.waitForTimeout(100);
  const loud = await peakOver(1000);
  check(loud > 1000, `0: the sound is back at once (peak ${loud})`);
  await page.keyboard.press('s');
  await page.keyboard.press('7');  // drive.hsc's drums: rhythm mode on channels 7-9
  await page.waitForTimeout(200);
  const bassDrum = await peakOver(2000);
  check(bassDrum > 0 && bassDrum < loud, `S 7: the bass drum alone (peak ${bassDrum} of ${loud})`);

  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await until(page, () => window.hscplay.playing === 'horizon.hsc');
  await page.waitForTimeout(200);
  const kept = (await stats(page)).units;
  check(kept === heard([1, 2, 3, 4, 5, 6, 8, 9]), `the next module keeps the solo (${kept.toString(16)}h)`);
});
