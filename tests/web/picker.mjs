// Files chosen with the page's picker: once chosen, the keys are the
// player's again (the picker does not keep them): the cursor keys move the
// bar and Enter plays the name under it, and does not open the picker again.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, showing, until, webBuild, withPage } from './lib.mjs';

const drive = readFileSync(join(webBuild, 'site', 'demos', 'drive.hsc'));

await withPage(async (page) => {
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.screens > 0);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#picker')]);
  await chooser.setFiles([{ name: 'chosen.hsc', mimeType: 'application/octet-stream', buffer: drive }]);
  await until(page, () => window.hscplay.playing === 'chosen.hsc');
  check(true, 'the chosen file plays');
  let reopened = 0;
  page.on('filechooser', () => reopened++);
  const pressed = async (key) => {
    const before = await page.evaluate(() => window.hscplay.keyCount);
    await page.keyboard.press(key);
    await page.waitForTimeout(300);
    return page.evaluate((n) => (window.hscplay.keyCount > n ? window.hscplay.keyed.at(-1) : null), before);
  };
  // The grid: CHOSEN.HSC, DRIVE.HSC, HORIZON.HSC...; the bar is on the first.
  const down = await pressed('ArrowDown');
  check(JSON.stringify(down) === '[0,80]', `Down after choosing reaches the player (${JSON.stringify(down)})`);
  const enter = await pressed('Enter');
  check(JSON.stringify(enter) === '[13]', `Enter after choosing reaches the player (${JSON.stringify(enter)})`);
  await until(page, () => window.hscplay.playing === 'drive.hsc', undefined, 5).catch(() => {});
  check(await page.evaluate(() => window.hscplay.playing) === 'drive.hsc', 'Enter played the name under the bar (DRIVE.HSC)');
  const space = await pressed(' ');
  check(JSON.stringify(space) === '[32]', `Space reaches the player (${JSON.stringify(space)})`);
  check(reopened === 0, `Enter and Space did not open the picker again (${reopened} times)`);
  check(await showing(page, 'DRIVE.HSC'), 'the panel shows DRIVE.HSC');
});
