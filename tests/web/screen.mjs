// Screen: for the same keys, the page's video memory equals the terminal
// player's screen in tmux cell for cell, colours included: after start,
// after moves of the light bar, after Enter and while the module plays (the
// channel rows and the position line, which follow the music, left out
// then). In a window of 1280x720 and of 1920x1080 the screen is drawn at the
// largest whole scale that fits (1 and 2); a screenshot of each is kept in
// build-web/test-artifacts/. A long name leaves the panel's labels alone.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { artifacts, check, nativeBuild, screenText, until, webBuild, withPage } from './lib.mjs';
import { Terminal, differences, videoCells } from './terminal.mjs';

const demoDir = join(webBuild, 'site', 'demos');
const files = readdirSync(demoDir).filter((n) => n.endsWith('.hsc')).map((name) => ({ name, bytes: readFileSync(join(demoDir, name)) }));
const kLive = [6, 7, 8, 9, 10, 11, 12, 13, 14, 16];

// withPage ends the process when the test is done: the terminal is closed
// inside it.
await withPage(async (page) => {
  const terminal = new Terminal(join(nativeBuild, 'hscplay'), files);
  try {
    await page.mouse.click(5, 5);
    await until(page, () => window.hscplay.screens > 0);
    await terminal.waitFor('DRoP 2 DoS');
    const pageCells = async () => videoCells(await page.evaluate(() => Array.from(window.hscplay.video)));
    const same = async (what, skip = [], tries = 50) => {
      // Both sides settle within a frame or two of a key.
      let diff = [];
      for (let i = 0; i < tries; ++i) {
        diff = differences(await pageCells(), terminal.cells(), skip);
        if (diff.length === 0) break;
        await page.waitForTimeout(40);
      }
      check(diff.length === 0, `${what}: the page shows the terminal's screen${diff.length ? '\n  ' + diff.slice(0, 10).join('\n  ') : ''}`);
    };
    // Keys as a person types them, a while apart: the program redraws its
    // display between two keys (typed ahead, two keys are taken at once in a
    // terminal too, and a field written next may take another colour).
    const press = async (browserKey, tmuxKey) => {
      await page.keyboard.press(browserKey);
      terminal.keys(tmuxKey);
      await page.waitForTimeout(150);
    };
    await same('after start');
    for (const [browserKey, tmuxKey] of [['ArrowDown', 'Down'], ['ArrowDown', 'Down'], ['ArrowRight', 'Right'], ['ArrowUp', 'Up']]) {
      await press(browserKey, tmuxKey);
    }
    await same('after Down, Down, Right, Up');
    await press('ArrowLeft', 'Left');
    await press('Enter', 'Enter');
    await until(page, () => String.fromCharCode(...window.hscplay.video.filter((_, i) => i % 2 === 0)).includes('HORIZON.HSC'));
    await terminal.waitFor('HORIZON.HSC');
    await same('after Enter', kLive);
    await page.waitForTimeout(2000);
    await same('while playing', kLive);
    for (const [width, height, scale] of [[1280, 720, 1], [1920, 1080, 2]]) {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(300);
      const box = await page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return { width: r.width, height: r.height, bottom: r.bottom };
      });
      check(box.width === 640 * scale && box.height === 416 * scale && box.bottom <= height,
            `${width}x${height}: the screen is ${box.width}x${box.height} CSS px, scale ${scale}, within the window`);
      await page.screenshot({ path: join(artifacts, `screen-${width}x${height}.png`) });
    }
    await page.setViewportSize({ width: 1400, height: 900 });
    // The shell key: the page's screen comes back as it was and the music
    // goes on (the terminal would run a real shell here).
    const before = await page.evaluate(() => window.hscplay.requestStats());
    await page.keyboard.press('d');
    await page.waitForTimeout(300);
    const after = await page.evaluate(() => window.hscplay.requestStats());
    const text = String.fromCharCode(...(await page.evaluate(() => Array.from(window.hscplay.video))).filter((_, i) => i % 2 === 0));
    check(text.includes('HORIZON.HSC') && !text.includes('DoS SHeLL'), 'after D the player screen is back');
    check(after.playing === 255 && after.ticks > before.ticks, `after D the music goes on (ticks ${before.ticks} -> ${after.ticks})`);
    await same('after D', kLive);
  } finally {
    terminal.close();
  }

  // A name longer than its field: cut as the grid cuts it (11 characters
  // and ~), the LeNGTH label and the size stay where they are, and the page
  // shows what the terminal shows.
  const long = { name: 'a very long module name.hsc', bytes: files.find((f) => f.name === 'prism.hsc').bytes };
  const templateLine4 = (await screenText(page))[3];
  const other = new Terminal(join(nativeBuild, 'hscplay'), [...files, long], [long.name]);
  try {
    await page.evaluate(({ name, bytes }) => window.hscplay.addFiles([new File([new Uint8Array(bytes)], name)]),
                        { name: long.name, bytes: Array.from(long.bytes) });
    await until(page, (n) => window.hscplay.playing === n, long.name);
    await other.waitFor('Bytes');
    await page.waitForTimeout(300);
    const line4 = (await screenText(page))[3];
    check(line4.slice(9, 21) === 'A VERY LONG~' && line4.indexOf('LeNGTH :') === templateLine4.indexOf('LeNGTH :') &&
          /LeNGTH : 22323 Bytes/.test(line4), `a long name is cut and leaves the labels: "${line4.trim()}"`);
    const diff = differences(videoCells(await page.evaluate(() => Array.from(window.hscplay.video))), other.cells(), kLive);
    check(diff.length === 0, `a long name: the page shows the terminal's screen${diff.length ? '\n  ' + diff.slice(0, 8).join('\n  ') : ''}`);
  } finally {
    other.close();
  }
});
