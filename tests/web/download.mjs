// "Save as WAV": the module that plays, rendered in the page's worker, is
// byte for byte the file hsctool render writes for it by default (one pass
// through the loop, the fade, the release tail, at the chip's own rate), with
// the page's ?raw and ?volume= as render's --raw and --volume.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, check, nativeBuild, until, webBuild, withPage } from './lib.mjs';

const kCases = [
  { query: '', args: [], name: 'prism.hsc', down: 2 },
  { query: '?raw', args: ['--raw'], name: 'drive.hsc', down: 0 },
  { query: '?volume=-7.5', args: ['--volume', '-7.5'], name: 'rubber.hsc', down: 3 },
];
const sha = (b) => createHash('sha256').update(b).digest('hex').slice(0, 16);

await withPage(async (page, { url }) => {
  for (const { query, args, name, down } of kCases) {
    await page.goto(url + query);
    await page.evaluate(() => window.hscplay.ready);
    await page.mouse.click(5, 5);
    await until(page, () => window.hscplay.screens > 0);
    for (let i = 0; i < down; ++i) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await until(page, (n) => window.hscplay.playing === n, name);
    const t0 = Date.now();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#save')]);
    const saved = join(artifacts, `page-${download.suggestedFilename()}`);
    await download.saveAs(saved);
    const seconds = (Date.now() - t0) / 1000;
    const web = readFileSync(saved);
    const native = join(artifacts, `hsctool-${name}.wav`);
    execFileSync(join(nativeBuild, 'hsctool'), ['render', join(webBuild, 'site', 'demos', name), '-o', native, ...args],
                 { stdio: ['ignore', 'ignore', 'pipe'] });
    const expected = readFileSync(native);
    check(download.suggestedFilename() === name.replace('.hsc', '.wav'), `${name}${query}: saved as ${download.suggestedFilename()}`);
    check(web.equals(expected), `${name}${query}: ${web.length} bytes, sha256 ${sha(web)}; hsctool render ${args.join(' ')}: ` +
          `${expected.length} bytes, sha256 ${sha(expected)} (${seconds.toFixed(1)} s in the page)`);
    rmSync(saved);
    rmSync(native);
  }
});
