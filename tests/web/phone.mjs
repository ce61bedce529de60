// A phone (390x844 CSS pixels, touch, three device pixels a pixel): the
// screen fits the width, whole, the on-screen keys are there, and touch
// plays: a tap starts the sound, a tap on a name moves the bar there, a
// second tap plays it, and the on-screen keys act as the keys do. A
// screenshot is kept in build-web/test-artifacts/.
import { join } from 'node:path';
import { artifacts, check, until, withPage } from './lib.mjs';

const kPhone = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
const bar = (page) => page.evaluate(() => {
  const v = window.hscplay.video;
  for (let c = 1; c <= 6; ++c)
    for (let r = 1; r <= 6; ++r) if (v[2 * ((r + 16) * 80 + 13 * c - 12) + 1] === 0x1f) return `${c},${r}`;
  return '';
});

await withPage(async (page) => {
  await until(page, () => window.hscplay.screens > 0);
  const box = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height, page: document.documentElement.scrollWidth };
  });
  check(box.left >= 0 && box.right <= 390 && box.width >= 340 && box.page <= 390,
        `the screen fits the phone's width: ${box.width.toFixed(0)}x${box.height.toFixed(0)} CSS px from x ${box.left.toFixed(0)} (page ${box.page} wide)`);
  check(Math.abs(box.width / box.height - 640 / 416) < 0.01, `the screen keeps its shape (${(box.width / box.height).toFixed(3)})`);
  const keys = await page.evaluate(() => [...document.querySelectorAll('#keys button')].filter((b) => b.getBoundingClientRect().width > 0).map((b) => b.dataset.key));
  check(['Enter', 'Escape', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'D'].every((k) => keys.includes(k)),
        `on-screen keys: ${keys.join(' ')}`);

  // The cell (column, line) as a point on the phone's screen (25 lines and the lights).
  const at = (column, line) => ({ x: box.left + ((column - 0.5) / 80) * box.width, y: box.top + ((line - 0.5) / 26) * box.height });
  const tap = async (column, line) => {
    const p = at(column, line);
    await page.touchscreen.tap(p.x, p.y);
    await page.waitForTimeout(250);
  };
  const tapKey = async (key) => {
    await page.locator(`#keys button[data-key="${key}"]`).tap();
    await page.waitForTimeout(250);
  };
  // The grid: DRIVE, HORIZON, PRISM, RUBBER down column 1 (columns 2-13, lines 18-21).
  await tap(40, 5);
  await until(page, () => window.hscplay.context.state === 'running');
  check(true, 'a tap starts the sound');
  check((await bar(page)) === '1,1', `the bar starts on the first name (${await bar(page)})`);
  await tap(6, 19);
  check((await bar(page)) === '1,2', `a tap on HORIZON.HSC moves the bar there (${await bar(page)})`);
  check(await page.evaluate(() => window.hscplay.playing) === '', 'and plays nothing yet');
  await tap(10, 19);
  await until(page, () => window.hscplay.playing === 'horizon.hsc');
  check(true, 'a second tap on it plays it');
  await tapKey('ArrowDown');
  check((await bar(page)) === '1,3', `the on-screen Down moves the bar (${await bar(page)})`);
  await tapKey('Enter');
  await until(page, () => window.hscplay.playing === 'prism.hsc');
  check(true, 'the on-screen Enter plays PRISM.HSC');
  await tap(20, 18);
  check((await bar(page)) === '2,1', `a tap on an empty cell moves the bar there (${await bar(page)})`);
  await tap(20, 18);
  await page.waitForTimeout(300);
  check(await page.evaluate(() => window.hscplay.playing) === 'prism.hsc', 'a second tap on an empty cell plays nothing new');
  await page.waitForTimeout(500);
  await page.screenshot({ path: join(artifacts, 'screen-390x844.png'), fullPage: true });
  await tapKey('Escape');
  await until(page, () => window.hscplay.ended);
  check(true, 'the on-screen Esc ends the player');
}, { device: kPhone });
