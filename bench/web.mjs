// Figures of the browser build (bench/README.md): load to first screen, CPU
// of the browser's processes while a demo plays, and late worklet quanta
// (work that took longer than the 128 frames it fills last) over SECONDS.
//   scripts/web.sh --build && node bench/web.mjs build-web [SECONDS]
import { readFileSync, readdirSync } from 'node:fs';
import { check, until, withPage } from '../tests/web/lib.mjs';

const seconds = Number(process.argv[4] || process.argv[3] || 60);

// utime + stime (clock ticks) of every process under the browser that uses
// this test's profile folder.
function browserTicks() {
  const procs = readdirSync('/proc').filter((p) => /^\d+$/.test(p));
  const info = new Map();
  for (const p of procs) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = readFileSync(`/proc/${p}/cmdline`, 'utf8');
      info.set(p, { ppid: f[1], ticks: Number(f[11]) + Number(f[12]), cmd });
    } catch {}
  }
  const roots = [...info].filter(([, v]) => v.cmd.includes('hscplay-web-') && !info.get(v.ppid)?.cmd.includes('hscplay-web-')).map(([p]) => p);
  const byType = {};
  const inTree = (p) => { for (let q = p; q && q !== '1'; q = info.get(q)?.ppid) if (roots.includes(q)) return true; return false; };
  for (const [p, v] of info) {
    if (!inTree(p)) continue;
    const type = (v.cmd.match(/--type=([a-z-]+)/) || [, 'browser'])[1] + (v.cmd.includes('audio.mojom') ? ' (audio)' : '');
    byType[type] = (byType[type] || 0) + v.ticks;
  }
  return byType;
}

function minus(a, b) {
  const out = {};
  for (const k of Object.keys(a)) out[k] = a[k] - (b[k] || 0);
  return out;
}

await withPage(async (page) => {
  await until(page, () => window.hscplay.firstScreenMs > 0);
  const first = await page.evaluate(() => window.hscplay.firstScreenMs);
  console.log(`load to first screen: ${first.toFixed(0)} ms`);
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.context.state === 'running');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(1000);
  const a = await page.evaluate(() => window.hscplay.requestStats());
  const t0 = browserTicks();
  const w0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const t1 = browserTicks();
  const wall = (Date.now() - w0) / 1000;
  const b = await page.evaluate(() => window.hscplay.requestStats());
  const quanta = b.quanta - a.quanta;
  const used = minus(t1, t0);
  const total = Object.values(used).reduce((x, y) => x + y, 0);
  // Clock ticks are hundredths of a second.
  const share = (ticks) => `${(ticks / wall).toFixed(1)} %`;
  console.log(`browser CPU while playing: ${share(total)} of one core over ${wall.toFixed(0)} s (` +
              Object.entries(used).map(([k, v]) => `${k} ${share(v)}`).join(', ') + ')');
  console.log(`worklet: ${b.late - a.late} late quanta of ${quanta} in ${seconds} s, longest ${b.longest.toFixed(2)} ms, ` +
              `busy ${((100 * (b.busy - a.busy)) / ((quanta * 128) / 49.716)).toFixed(1)} % of the quanta's time`);
  check(b.playing === 255, 'the demo played throughout');
});
