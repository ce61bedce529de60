// The player's end (Esc): its lights go out (the program leaves Num Lock on
// for the keyboard, which is the system's again), the audio context is
// suspended and the machine stands still; the next key starts the player
// again with the sound.
import { check, showing, until, withPage } from './lib.mjs';

import { litLights } from './lib.mjs';

await withPage(async (page) => {
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.context.state === 'running' && window.hscplay.screens > 0);
  await page.keyboard.press('Enter');
  await until(page, () => window.hscplay.playing === 'drive.hsc');
  await page.waitForTimeout(1000);
  await page.keyboard.press('Escape');
  await until(page, () => window.hscplay.ended);
  check(await showing(page, 'Thanks for listening'), 'Esc ends the player with its credit lines');
  await until(page, () => window.hscplay.context.state === 'suspended', undefined, 5).catch(() => {});
  const a = await page.evaluate(() => window.hscplay.requestStats());
  await page.waitForTimeout(1000);
  const b = await page.evaluate(() => window.hscplay.requestStats());
  const after = await page.evaluate(() => [window.hscplay.context.state, window.hscplay.lights, window.hscplay.playing]);
  check(after[0] === 'suspended', `after the end the audio context is ${after[0]}`);
  const lit = await litLights(page);
  check(after[1] === 0 && lit === '', `after the end no light is lit (flags ${after[1]}, lit on the screen: "${lit}")`);
  check(a.samples === b.samples && a.quanta === b.quanta,
        `after the end the machine stands still (samples ${a.samples} -> ${b.samples}, quanta ${a.quanta} -> ${b.quanta})`);
  check(after[2] === '', 'after the end nothing is playing');

  await page.keyboard.press('x');
  await until(page, () => !window.hscplay.ended && window.hscplay.context.state === 'running');
  const c = await page.evaluate(() => window.hscplay.requestStats());
  await page.waitForTimeout(500);
  const d = await page.evaluate(() => window.hscplay.requestStats());
  check(d.samples > c.samples, `a key starts the player again with the sound (samples ${c.samples} -> ${d.samples})`);
  await until(page, () => String.fromCharCode(...window.hscplay.video.filter((_, i) => i % 2 === 0)).includes('DRoP 2 DoS'));
  check(true, 'the player screen is back');
});
