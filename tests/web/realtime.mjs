// Real time: 3 s of the running page render as many frames as the audio
// context played, every one from the machine clock, with the timer ticks at
// their sample positions; a suspended context advances nothing (samples,
// ticks and the screen's position fields stay as they are).
import { check, screenText, until, withPage } from './lib.mjs';

// Ticks raised once n samples have run: tick k is raised just before sample
// ceil(k * 14,661,816,320 / 5,369,319) is made, so once n samples have run
// the ticks raised are those whose sample is below n (a tick that falls on
// sample n waits for the next quantum).
function ticksFor(samples) {
  const num = 14661816320n, den = 5369319n;
  let k = (BigInt(samples) * den) / num;
  while (((k + 1n) * num + den - 1n) / den < BigInt(samples)) k++;
  while (k > 0n && (k * num + den - 1n) / den >= BigInt(samples)) k--;
  return Number(k);
}

await withPage(async (page) => {
  // Before the first key or click: the screen, a suspended context, and a
  // line that says how to start the sound.
  await until(page, () => window.hscplay.screens > 0);
  const before = await page.evaluate(() => [window.hscplay.context.state, document.getElementById('notice').hidden ? '' : document.getElementById('notice').textContent]);
  check(before[0] === 'suspended' && /Click or press a key to start the sound/.test(before[1]),
        `before a gesture: the context is ${before[0]}, the page says "${before[1]}"`);
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.context.state === 'running');
  check(await page.evaluate(() => document.getElementById('notice').hidden), 'after the click the line is gone');
  await page.keyboard.press('Enter');
  await until(page, () => String.fromCharCode(...window.hscplay.video.filter((_, i) => i % 2 === 0)).includes('DRIVE.HSC'));
  const a = await page.evaluate(() => window.hscplay.requestStats());
  const t0 = Date.now();
  await page.waitForTimeout(3000);
  const b = await page.evaluate(() => window.hscplay.requestStats());
  const wall = (Date.now() - t0) / 1000;
  const frames = b.samples - a.samples;
  check(b.samples === b.quanta * 128, `every quantum (${b.quanta}) took 128 samples from the machine clock (${b.samples})`);
  check(Math.abs(frames - wall * 49716) < 0.1 * 49716,
        `${frames} frames in ${wall.toFixed(2)} s of wall time (${(wall * 49716).toFixed(0)} at 49,716 Hz)`);
  check(b.ticks === ticksFor(b.samples), `${b.ticks} ticks for ${b.samples} samples (${ticksFor(b.samples)} expected)`);
  check(b.playing === 255, 'the module plays');
  console.log(`late quanta: ${b.late} of ${b.quanta}, longest ${b.longest.toFixed(2)} ms, busy ${(100 * b.busy / (b.quanta * 128 / 49.716)).toFixed(1)} %`);

  await page.evaluate(() => window.hscplay.context.suspend());
  const c = await page.evaluate(() => window.hscplay.requestStats());
  const screen1 = await screenText(page);
  await page.waitForTimeout(1000);
  const d = await page.evaluate(() => window.hscplay.requestStats());
  const screen2 = await screenText(page);
  check(c.samples === d.samples && c.ticks === d.ticks, `suspended: samples ${c.samples} -> ${d.samples}, ticks ${c.ticks} -> ${d.ticks}`);
  check(screen1[15] === screen2[15], `suspended: the position line stays "${screen2[15].trim()}"`);
  await page.evaluate(() => window.hscplay.context.resume());
  await page.waitForTimeout(500);
  const e = await page.evaluate(() => window.hscplay.requestStats());
  check(e.samples > d.samples, `resumed: the samples go on (${d.samples} -> ${e.samples})`);
}, { settle: 3000 });
