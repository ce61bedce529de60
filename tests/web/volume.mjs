// ?volume=DB takes what hscplay's HSC_VOLUME takes: a value hscplay refuses
// is refused on the page with the line hscplay prints, and the player does
// not start; one it takes plays.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { check, nativeBuild, until, withPage } from './lib.mjs';

const kValues = ['99', '24.01', '-61', 'loud', '3dB', '-6', '24', '-60', '1e1', ''];

// hscplay's refusal of the value, or '' when it takes it.
function refusal(value) {
  const r = spawnSync(join(nativeBuild, 'hscplay'), [], {
    env: { ...process.env, HSC_VOLUME: value, HSC_AUDIO: 'null' }, stdio: ['ignore', 'ignore', 'pipe'], timeout: 5000,
  });
  const line = r.stderr.toString().split('\n')[0];
  return r.status === 1 && line.includes('HSC_VOLUME') ? line : '';
}

await withPage(async (page, { url }) => {
  for (const value of kValues) {
    const expected = refusal(value);
    await page.goto(`${url}?volume=${encodeURIComponent(value)}`);
    await page.evaluate(() => window.hscplay.ready);
    await page.mouse.click(5, 5);
    if (expected) {
      await until(page, () => window.hscplay.refused !== '');
      const [refused, notice, screens, state] = await page.evaluate(() => [
        window.hscplay.refused, document.getElementById('notice').textContent, window.hscplay.screens, window.hscplay.context.state]);
      check(refused === expected && notice === expected, `?volume=${value}: the page says "${notice}" (hscplay: "${expected}")`);
      await page.keyboard.press('Enter');
      await page.waitForTimeout(300);
      check(screens === 0 && (await page.evaluate(() => window.hscplay.screens)) === 0 && state !== 'running',
            `?volume=${value}: the player does not start (context ${state})`);
    } else {
      await until(page, () => window.hscplay.screens > 0 && window.hscplay.context.state === 'running');
      const refused = await page.evaluate(() => window.hscplay.refused);
      check(refused === '', `?volume=${value}: taken, as hscplay takes it`);
    }
  }
});
