// Figures of the browser build (bench/README.md, Browser):
//   - bytes a first visit transfers and a second one (the browser's cache
//     checked with the server), and the time from navigation to the first
//     screen drawn, over LOADS fresh loads;
//   - CPU of all the browser's processes while a demo plays, in PAIRS of
//     runs of SECONDS each against a peer: an AudioWorklet tracker-module
//     player from npm (chiptune3, installed here as a black box) playing a
//     small 4-channel module that this script writes itself; and the same
//     with the page hidden (its visibility as a browser reports a
//     background tab);
//   - late worklet quanta (work that took longer than the 128 frames it
//     fills last) and the worklet's busy share.
// With --floor, instead: what the browser costs under the page, in ROUNDS of
// runs of SECONDS each, the four in turn: (a) a blank page, (b) a page whose
// AudioWorklet outputs silence, with the context and node ours has (49,716
// Hz, the playback latency, one output of one channel, the browser's
// 128-frame quantum), (c) our page playing drive.hsc, (d) the same with the
// screen not drawn (the page's ?draw=0); by process type (browser,
// renderer, GPU, utility by service) and the threads that took 0.1 % or
// more, with the medians and what each step adds.
// The load average is printed beside each run.
//   scripts/web.sh --build && node bench/web.mjs build-web [SECONDS] [PAIRS] [LOADS]
//   node bench/web.mjs build-web --floor [SECONDS] [ROUNDS]
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { check, until, webBuild, withPage } from '../tests/web/lib.mjs';

const floorMode = process.argv[3] === '--floor';
const numbers = process.argv.slice(floorMode ? 4 : 3);
const seconds = Number(numbers[0] || (floorMode ? 25 : 30));
const pairs = Number(numbers[1] || 3);  // with --floor, the rounds
const loads = Number(numbers[2] || 4);
const kPeer = 'chiptune3@0.8.4';
const { serve } = await import(resolve(new URL('../web/serve.mjs', import.meta.url).pathname));

// --- The peer: chiptune3 from npm, on a page of ours that plays one module
// for ever from the first click, and shows nothing. ---

function installPeer() {
  const tools = join(webBuild, 'tools');
  const [name, version] = kPeer.split('@');
  const installed = join(tools, 'node_modules', name, 'package.json');
  if (!existsSync(installed) || JSON.parse(readFileSync(installed, 'utf8')).version !== version)
    execFileSync('npm', ['install', '--no-audit', '--no-fund', '--no-save', '--silent', kPeer], { cwd: tools, stdio: 'inherit' });
  const site = join(webBuild, 'peer');
  mkdirSync(site, { recursive: true });
  const from = join(tools, 'node_modules', name);
  for (const f of readdirSync(from)) if (f.endsWith('.js')) copyFileSync(join(from, f), join(site, f));
  writeFileSync(join(site, 'tune.mod'), fourChannelModule());
  writeFileSync(join(site, 'index.html'), `<!doctype html><meta charset="utf-8"><title>peer</title><body><script type="module">
import { ChiptuneJsPlayer } from './chiptune3.js';
const bytes = await (await fetch('tune.mod')).arrayBuffer();
let player = null;
window.peer = { progress: 0 };
window.addEventListener('pointerdown', () => {
  if (player) return;
  player = new ChiptuneJsPlayer({ repeatCount: -1 });
  player.onInitialized(() => player.play(bytes));
  player.onProgress(() => window.peer.progress++);
  player.onError((e) => (window.peer.error = String((e && e.type) || e)));
});
window.peer.ready = true;
</script>`);
  return site;
}

// A ProTracker module ("M.K.", 4 channels): four looped 8-bit waveforms
// made here (square, saw, triangle, a decaying noise burst), two patterns of
// 64 rows with a bass line, chords, a melody and a beat, played in a loop.
function fourChannelModule() {
  const samples = [
    { name: 'square', data: Array.from({ length: 32 }, (_, i) => (i < 16 ? 48 : -48)), loop: true },
    { name: 'saw', data: Array.from({ length: 64 }, (_, i) => Math.round(-60 + (120 * i) / 63)), loop: true },
    { name: 'triangle', data: Array.from({ length: 64 }, (_, i) => Math.round(i < 32 ? -60 + 3.75 * i : 60 - 3.75 * (i - 32))), loop: true },
    { name: 'noise', data: Array.from({ length: 4000 }, (_, i) => Math.round(((((i * 7919) % 251) / 125) - 1) * 90 * Math.exp(-i / 900))), loop: false },
  ];
  const header = Buffer.alloc(20 + 31 * 30 + 2 + 128 + 4);
  header.write('hscplay bench peer', 0, 'latin1');
  samples.forEach((s, i) => {
    const at = 20 + i * 30;
    header.write(s.name, at, 'latin1');
    header.writeUInt16BE(s.data.length / 2, at + 22);
    header.writeUInt8(0, at + 24);
    header.writeUInt8(48, at + 25);
    header.writeUInt16BE(0, at + 26);
    header.writeUInt16BE(s.loop ? s.data.length / 2 : 1, at + 28);
  });
  const orders = [0, 1, 0, 1];
  header.writeUInt8(orders.length, 950);
  header.writeUInt8(127, 951);
  orders.forEach((o, i) => header.writeUInt8(o, 952 + i));
  header.write('M.K.', 1080, 'latin1');
  // Amiga periods: C-2 is 428, a semitone is a factor of 2^(1/12).
  const period = (semitone) => Math.round(428 / 2 ** (semitone / 12));
  const patterns = [0, 1].map((p) => {
    const rows = Buffer.alloc(64 * 4 * 4);
    for (let r = 0; r < 64; ++r) {
      const notes = [
        r % 4 === 0 ? [2, [0, 0, 5, 7][(r >> 4) % 4] - 12] : null,           // bass: saw
        r % 8 === 0 ? [3, [0, 4, 7, 12][(r >> 3) % 4] + (p ? 5 : 0)] : null,  // chords: triangle
        r % 2 === 0 ? [1, [12, 14, 16, 19, 21, 19, 16, 14][(r >> 1) % 8] + (p ? 2 : 0)] : null,  // melody: square
        r % 4 === 2 || r % 16 === 0 ? [4, 0] : null,                         // beat: noise
      ];
      notes.forEach((n, c) => {
        if (!n) return;
        const [sample, semitone] = n;
        const at = (r * 4 + c) * 4;
        const pp = period(semitone);
        rows[at] = (sample & 0xf0) | (pp >> 8);
        rows[at + 1] = pp & 0xff;
        rows[at + 2] = (sample & 0x0f) << 4;
      });
    }
    return rows;
  });
  const data = samples.map((s) => Buffer.from(Int8Array.from(s.data).buffer));
  return Buffer.concat([header, ...patterns, ...data]);
}

// --- CPU: utime + stime (clock ticks, hundredths of a second) of every
// process of the browser this script started (its descendants: the
// browser tests of others may run at the same time), by kind
// (a utility process by the service it runs), and of each of their threads
// by kind and thread name (a process's own count also holds its threads
// that have ended). ---

function browserTicks() {
  const info = new Map();
  const fields = (stat) => stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  for (const p of readdirSync('/proc').filter((x) => /^\d+$/.test(x))) {
    try {
      const f = fields(readFileSync(`/proc/${p}/stat`, 'utf8'));
      info.set(p, { ppid: f[1], ticks: Number(f[11]) + Number(f[12]), cmd: readFileSync(`/proc/${p}/cmdline`, 'utf8') });
    } catch {}
  }
  const self = String(process.pid);
  const inTree = (p) => {
    for (let q = info.get(p)?.ppid; q && q !== '1'; q = info.get(q)?.ppid) if (q === self) return true;
    return false;
  };
  const byType = {}, byThread = {};
  for (const [p, v] of info) {
    if (!inTree(p)) continue;
    const service = v.cmd.match(/--utility-sub-type=([a-z_]+)\./);
    const type = (v.cmd.match(/--type=([a-z-]+)/) || [, 'browser'])[1] + (service ? ` (${service[1]})` : '');
    byType[type] = (byType[type] || 0) + v.ticks;
    try {
      for (const t of readdirSync(`/proc/${p}/task`)) {
        const stat = readFileSync(`/proc/${p}/task/${t}/stat`, 'utf8');
        const f = fields(stat);
        const name = `${type}: ${stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))}`;
        byThread[name] = (byThread[name] || 0) + Number(f[11]) + Number(f[12]);
      }
    } catch {}
  }
  return { byType, byThread };
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// CPU over `seconds`: {total, parts (by process type), threads, text} in
// percent of one core.
async function cpu(page) {
  const t0 = browserTicks(), w0 = Date.now(), l0 = load();
  await page.waitForTimeout(seconds * 1000);
  const t1 = browserTicks(), wall = (Date.now() - w0) / 1000;
  const rates = (a, b) => Object.fromEntries(Object.keys(b).map((k) => [k, (b[k] - (a[k] || 0)) / wall]));
  const parts = rates(t0.byType, t1.byType), threads = rates(t0.byThread, t1.byThread);
  const total = Object.values(parts).reduce((a, b) => a + b, 0);
  const text = Object.entries(parts).filter(([, v]) => v > 0.05).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ');
  return { total, parts, threads, text: `${total.toFixed(1)} % (${text}); load ${l0} -> ${load()}` };
}

// The threads that took 0.1 % of a core or more, the busiest first.
const busiest = (threads) => Object.entries(threads).filter(([, v]) => v >= 0.1).sort((a, b) => b[1] - a[1])
  .map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ');

// Our page playing drive.hsc, from a fresh load (query: added to its address).
async function playDrive(page, url, query = '') {
  await page.goto(url + query);
  await page.evaluate(() => window.hscplay.ready);
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.context.state === 'running');
  await page.keyboard.press('Enter');
  await until(page, () => window.hscplay.playing === 'drive.hsc');
  await page.waitForTimeout(2000);
}

if (floorMode) await measureFloor();
else await measureAgainstPeer();

async function measureAgainstPeer() {
  const peerSite = installPeer();
  const peer = await serve(peerSite);

  await withPage(async (page, { url, context }) => {
    // Loads: bytes over the wire (bodies as sent, compressed, and headers).
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    let bytes = 0, requests = 0;
    page.on('requestfinished', async (r) => {
      const s = await r.sizes().catch(() => null);
      if (s) {
        bytes += s.responseBodySize + s.responseHeadersSize;
        requests++;
      }
    });
    const firstScreens = [];
    for (let i = 0; i < loads; ++i) {
      await cdp.send('Network.clearBrowserCache');
      bytes = requests = 0;
      await page.goto(url);
      await until(page, () => window.hscplay.firstScreenMs > 0);
      await page.waitForTimeout(500);
      firstScreens.push(await page.evaluate(() => window.hscplay.firstScreenMs));
      if (i === 0) console.log(`first visit: ${bytes} bytes in ${requests} requests`);
    }
    bytes = requests = 0;
    await page.goto(url);
    await until(page, () => window.hscplay.firstScreenMs > 0);
    await page.waitForTimeout(500);
    console.log(`second visit (cache checked): ${bytes} bytes in ${requests} requests`);
    console.log(`load to first screen: ${firstScreens.map((t) => t.toFixed(0)).join(', ')} ms (median ${median(firstScreens).toFixed(0)})`);

    const ours = [], theirs = [], hidden = [];
    for (let i = 0; i < pairs; ++i) {
      await playDrive(page, url);
      const a = await page.evaluate(() => window.hscplay.requestStats());
      const run = await cpu(page);
      const b = await page.evaluate(() => window.hscplay.requestStats());
      ours.push(run.total);
      const quanta = b.quanta - a.quanta;
      console.log(`hscplay, drive.hsc: ${run.text}`);
      console.log(`  worklet: ${b.late - a.late} late quanta of ${quanta}, longest ${b.longest.toFixed(2)} ms, ` +
                  `busy ${((100 * (b.busy - a.busy)) / ((quanta * 128) / 49.716)).toFixed(1)} % of the quanta's time`);
      check(b.playing === 255 && b.samples > a.samples, 'the demo played throughout');

      // The page hidden, as a browser hides a background tab.
      await page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await page.waitForTimeout(1000);
      const m0 = await page.evaluate(() => window.hscplay.messages.screen);
      const hid = await cpu(page);
      const m1 = await page.evaluate(() => window.hscplay.messages.screen);
      hidden.push(hid.total);
      console.log(`hscplay hidden: ${hid.text}; ${m1 - m0} screen messages`);

      await page.goto(peer.url);
      await page.waitForFunction(() => window.peer && window.peer.ready);
      await page.mouse.click(5, 5);
      await page.waitForFunction(() => window.peer.progress > 0 || window.peer.error, undefined, { timeout: 15000 });
      await page.waitForTimeout(2000);
      const p0 = await page.evaluate(() => window.peer.progress);
      const peerRun = await cpu(page);
      const p1 = await page.evaluate(() => [window.peer.progress, window.peer.error]);
      theirs.push(peerRun.total);
      console.log(`peer (${kPeer}, 4-channel module): ${peerRun.text}`);
      check(!p1[1] && p1[0] > p0, `the peer played throughout (${p1[0] - p0} progress reports${p1[1] ? ', error ' + p1[1] : ''})`);
    }
    await page.goto(url);
    await page.evaluate(() => window.hscplay.ready);
    console.log(`median over ${pairs} pairs of ${seconds} s: hscplay ${median(ours).toFixed(1)} %, hidden ${median(hidden).toFixed(1)} %, ` +
                `peer ${median(theirs).toFixed(1)} % of one core`);
  });
}

// --- The floor: a blank page, and one whose worklet outputs silence through
// the context and node ours has, made at load and started by the first
// click, as ours. Served from build-web/floor. ---

function writeFloorPages() {
  const site = join(webBuild, 'floor');
  mkdirSync(site, { recursive: true });
  writeFileSync(join(site, 'blank.html'), '<!doctype html><meta charset="utf-8"><title>blank</title><body style="background:#000">');
  writeFileSync(join(site, 'silent.js'),
                "registerProcessor('silent', class extends AudioWorkletProcessor { process() { return true; } });");
  writeFileSync(join(site, 'silent.html'), `<!doctype html><meta charset="utf-8"><title>silent</title><body style="background:#000">
<script type="module">
const context = new AudioContext({ sampleRate: 49716, latencyHint: 'playback' });
await context.audioWorklet.addModule('silent.js');
const node = new AudioWorkletNode(context, 'silent', { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
node.connect(context.destination);
window.silent = { context };
addEventListener('pointerdown', () => context.resume());
</script>`);
  return site;
}

async function measureFloor() {
  const floor = await serve(writeFloorPages());
  const kinds = ['blank', 'silent', 'ours', 'nodraw'];
  const label = { blank: '(a) blank page', silent: '(b) silent worklet', ours: '(c) hscplay, drive.hsc',
                  nodraw: '(d) hscplay, drive.hsc, screen not drawn (?draw=0)' };
  const runs = Object.fromEntries(kinds.map((k) => [k, []]));
  await withPage(async (page, { url }) => {
    for (let r = 0; r < pairs; ++r) {
      // Every other round in the reverse order, so that a drift of the load
      // falls on each kind alike.
      for (const kind of r % 2 ? [...kinds].reverse() : kinds) {
        let run, note = '';
        if (kind === 'blank') {
          await page.goto(floor.url + 'blank.html');
          await page.waitForTimeout(2000);
          run = await cpu(page);
        } else if (kind === 'silent') {
          await page.goto(floor.url + 'silent.html');
          await page.waitForFunction(() => window.silent);
          await page.mouse.click(5, 5);
          await page.waitForFunction(() => window.silent.context.state === 'running');
          await page.waitForTimeout(2000);
          const f0 = await page.evaluate(() => window.silent.context.currentTime);
          run = await cpu(page);
          const f1 = await page.evaluate(() => window.silent.context.currentTime);
          check(f1 - f0 > seconds * 0.9, `the silent worklet ran throughout (${(f1 - f0).toFixed(1)} s of audio)`);
        } else {
          await playDrive(page, url, kind === 'nodraw' ? '?draw=0' : '');
          const a = await page.evaluate(async () => ({ ...(await window.hscplay.requestStats()), ...(await window.hscplay.painted()),
                                                      screen: window.hscplay.messages.screen }));
          run = await cpu(page);
          const b = await page.evaluate(async () => ({ ...(await window.hscplay.requestStats()), ...(await window.hscplay.painted()),
                                                      screen: window.hscplay.messages.screen }));
          check(b.playing === 255 && b.samples > a.samples, 'the demo played throughout');
          const frames = b.frames - a.frames, messages = b.screen - a.screen;
          check(kind === 'ours' ? frames > 0 : frames === 0 && messages > 0,
                `${frames} frames drawn for ${messages} screen messages`);
          note = `; ${b.late - a.late} late quanta of ${b.quanta - a.quanta}, ${frames} frames for ${messages} screen messages`;
        }
        runs[kind].push(run);
        console.log(`${label[kind]}: ${run.text}${note}\n    ${busiest(run.threads)}`);
      }
    }
    const types = [...new Set(kinds.flatMap((k) => runs[k].flatMap((x) => Object.keys(x.parts))))];
    console.log(`medians over ${pairs} rounds of ${seconds} s, in % of one core:`);
    for (const kind of kinds) {
      const totals = runs[kind].map((x) => x.total);
      const byType = types.map((t) => [t, median(runs[kind].map((x) => x.parts[t] || 0))]).filter(([, v]) => v > 0.05);
      console.log(`  ${label[kind]}: ${median(totals).toFixed(1)} (${Math.min(...totals).toFixed(1)}-${Math.max(...totals).toFixed(1)}; ` +
                  `${byType.map(([t, v]) => `${t} ${v.toFixed(1)}`).join(', ')})`);
    }
    // What each step adds: the median of the differences within a round.
    const step = (a, b) => median(runs[a].map((x, i) => x.total - runs[b][i].total)).toFixed(1);
    console.log(`  the silent worklet over the blank page ${step('silent', 'blank')}, our page without drawing over the ` +
                `silent worklet ${step('nodraw', 'silent')}, drawing ${step('ours', 'nodraw')}`);
    await page.goto(url);
    await page.evaluate(() => window.hscplay.ready);
  });
}
