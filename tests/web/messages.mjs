// What the worklet sends the page: only changes. With nothing playing the
// screen stands still and nothing is sent; while a module plays the screen
// goes at most once a timer tick (18.2 a second) and only its changed cells,
// and the lights only when they change. The page draws only those cells.
// Hidden (as a browser hides a background tab), the page is sent nothing and
// draws nothing; shown again, it gets what changed meanwhile at once.
import { check, until, withPage } from './lib.mjs';

const kTicksPerSecond = 1193182 / 65536;
const counts = (page) => page.evaluate(async () => ({ ...window.hscplay.messages, drawn: (await window.hscplay.painted()).cellsDrawn }));

await withPage(async (page) => {
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.context.state === 'running' && window.hscplay.screens > 0);
  await page.waitForTimeout(500);
  const a = await counts(page);
  await page.waitForTimeout(2000);
  const b = await counts(page);
  check(b.screen === a.screen && b.lights === a.lights && b.drawn === a.drawn,
        `nothing playing, 2 s: ${b.screen - a.screen} screen and ${b.lights - a.lights} light messages, ${b.drawn - a.drawn} cells drawn`);

  await page.keyboard.press('Enter');
  await until(page, () => window.hscplay.playing === 'drive.hsc');
  await page.waitForTimeout(500);
  const c = await counts(page);
  const s0 = await page.evaluate(() => window.hscplay.requestStats());
  await page.waitForTimeout(3000);
  const d = await counts(page);
  const s1 = await page.evaluate(() => window.hscplay.requestStats());
  const ticks = s1.ticks - s0.ticks;
  const screens = d.screen - c.screen, cells = d.cells - c.cells;
  check(screens > 0 && screens <= ticks + 2, `playing: ${screens} screen messages for ${ticks} timer ticks`);
  check(cells / screens < 400, `playing: ${(cells / screens).toFixed(0)} changed cells a message of the screen's 2000`);
  check(d.drawn - c.drawn <= cells + 2 * screens, `playing: ${d.drawn - c.drawn} cells drawn for ${cells} changed`);
  const log = await page.evaluate(() => window.hscplay.lightLog);
  const repeats = log.filter((f, i) => i > 0 && f === log[i - 1]).length;
  check(d.lights > c.lights && repeats === 0,
        `playing: ${d.lights - c.lights} light messages in 3 s (${((d.lights - c.lights) / 3).toFixed(0)} a second), none repeating the one before`);
  console.log(`ticks a second: ${(ticks / 3).toFixed(1)} (the timer's ${kTicksPerSecond.toFixed(1)})`);

  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await page.waitForTimeout(300);
  const e = await counts(page);
  await page.waitForTimeout(2000);
  const f = await counts(page);
  check(f.updates === e.updates && f.drawn === e.drawn, `hidden, 2 s: ${f.updates - e.updates} messages, ${f.drawn - e.drawn} cells drawn`);
  const position = () => page.evaluate(() => String.fromCharCode(...window.hscplay.video.slice(15 * 160, 16 * 160).filter((_, i) => i % 2 === 0)));
  const hiddenLine = await position();
  await setHidden(false);
  await page.waitForTimeout(100);
  const shownLine = await position();
  const g = await counts(page);
  check(g.updates > f.updates && shownLine !== hiddenLine,
        `shown again: within 0.1 s, ${g.updates - f.updates} message(s) with what changed (the position line ` +
        `"${hiddenLine.trim()}" -> "${shownLine.trim()}")`);
});
