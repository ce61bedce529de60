// Bad files dropped on the page: an empty one, one of 65,536 bytes (one more
// than a module can have), one of 3 MiB and one that is no module. Each plays nothing,
// shows what the terminal player shows when started on that file in the same
// folder, and leaves the page working: the bar moves and a demo still plays.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { check, nativeBuild, until, webBuild, withPage } from './lib.mjs';
import { Terminal, differences, videoCells } from './terminal.mjs';

const demoDir = join(webBuild, 'site', 'demos');
const demos = readdirSync(demoDir).filter((n) => n.endsWith('.hsc')).map((name) => ({ name, bytes: readFileSync(join(demoDir, name)) }));
const bad = [
  { name: 'empty.hsc', bytes: Buffer.alloc(0) },
  { name: 'huge.hsc', bytes: Buffer.alloc(65536, 0x41) },
  { name: 'HUGER.HSC', bytes: Buffer.alloc(3 << 20, 0x41) },
  { name: 'notes.txt', bytes: Buffer.from('These are notes, not a module.\n') },
];
const text = (video) => String.fromCharCode(...video.filter((_, i) => i % 2 === 0));

await withPage(async (page) => {
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.screens > 0);
  const dropped = [];
  for (const file of bad) {
    dropped.push(file);
    await page.evaluate(({ name, bytes }) => {
      window.hscplay.screens = 0;
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(bytes)], name));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, { name: file.name, bytes: Array.from(file.bytes) });
    await until(page, () => window.hscplay.screens > 0);
    await page.evaluate(() => window.hscplay.requestStats());
    await page.waitForTimeout(500);
    const stats = await page.evaluate(() => window.hscplay.requestStats());
    check(stats.peak === 0, `${file.name} (${file.bytes.length} bytes): not a sound (peak ${stats.peak}; the engine ${stats.playing ? 'runs' : 'is idle'})`);
    const terminal = new Terminal(join(nativeBuild, 'hscplay'), [...demos, ...dropped], [file.name]);
    try {
      await terminal.waitFor('DRoP 2 DoS');
      await page.waitForTimeout(300);
      // The position line of a file the player took moves on by itself.
      const diff = differences(videoCells(await page.evaluate(() => Array.from(window.hscplay.video))), terminal.cells(), [16]);
      check(diff.length === 0, `${file.name}: the page shows what the terminal player shows${diff.length ? '\n  ' + diff.slice(0, 8).join('\n  ') : ''}`);
    } finally {
      terminal.close();
    }
  }
  // Still working: the bar moves down to the third name, a demo, and Enter
  // plays it.
  await page.keyboard.press('ArrowDown');
  await page.waitForTimeout(100);
  await page.keyboard.press('ArrowDown');
  await page.waitForTimeout(100);
  await page.keyboard.press('Enter');
  await until(page, () => String.fromCharCode(...window.hscplay.video.filter((_, i) => i % 2 === 0)).includes('HORIZON.HSC'));
  await page.waitForTimeout(300);
  const stats = await page.evaluate(() => window.hscplay.requestStats());
  check(stats.playing === 255, 'after the bad files a demo still plays');
  check(text(await page.evaluate(() => Array.from(window.hscplay.video))).includes('empty.hsc'), 'the dropped files are in the grid');
});
