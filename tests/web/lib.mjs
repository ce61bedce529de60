// Shared by the browser tests: Debian's Chromium (or the one HSC_CHROMIUM
// names) driven by playwright-core, with the page served from
// build-web/site on 127.0.0.1 by web/serve.mjs, or, with
// HSC_WEB_SERVER=static, by a plain static server (Python's http.server)
// that serves build-web/, so that the page lives at the sub-path /site/.
//   node tests/web/TEST.mjs BUILD_WEB_DIR [NATIVE_BUILD_DIR]
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const webBuild = resolve(process.argv[2] || 'build-web');
export const nativeBuild = resolve(process.argv[3] || 'build');
export const artifacts = join(webBuild, 'test-artifacts');
mkdirSync(artifacts, { recursive: true });

const require = createRequire(join(webBuild, 'tools', 'package.json'));
const { chromium } = require('playwright-core');
const { serve } = await import(resolve(new URL('../../web/serve.mjs', import.meta.url).pathname));

export function onPath(name) {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
  } catch {
    return '';
  }
}

function findChromium() {
  if (process.env.HSC_CHROMIUM) return process.env.HSC_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) if (onPath(name)) return onPath(name);
  throw new Error('no chromium on PATH (scripts/web.sh installs it; HSC_CHROMIUM names another)');
}

// The site on one of the two servers: {url, close}.
async function startServer() {
  if (process.env.HSC_WEB_SERVER !== 'static') {
    const { server, url } = await serve(join(webBuild, 'site'));
    return { url, close: () => server.close() };
  }
  const python = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], {
    cwd: webBuild, stdio: ['ignore', 'pipe', 'pipe'],
  });
  const port = await new Promise((ok, fail) => {
    let out = '';
    python.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/port (\d+)/);
      if (m) ok(Number(m[1]));
    });
    python.on('exit', () => fail(new Error(`python3 -m http.server ended: ${out}`)));
  });
  const ended = new Promise((ok) => python.once('exit', ok));
  return { url: `http://127.0.0.1:${port}/site/`, close: () => (python.kill(), ended) };
}

// An X server of its own for a headful browser: {display, close}.
async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((ok, fail) => {
    xvfb.stdio[3].on('data', (d) => ok(`:${String(d).trim()}`));
    xvfb.on('exit', () => fail(new Error('Xvfb did not start')));
  });
  const ended = new Promise((ok) => xvfb.once('exit', ok));
  return { display, close: () => (xvfb.kill(), ended) };
}

// Whether a headful test can run here (Xvfb, and xdotool for real key
// presses through the X server).
export function canRunHeadful() {
  return Boolean(onPath('Xvfb') && onPath('xdotool'));
}

let failures = 0;
export function check(ok, what) {
  if (ok) {
    console.log(`ok: ${what}`);
  } else {
    failures++;
    console.log(`FAIL: ${what}`);
  }
}

// Ends the test: its exit code says whether every check held.
export function finish() {
  console.log(`${failures === 0 ? 'passed' : 'FAILED'}: ${failures} failure(s)`);
  process.exit(failures === 0 ? 0 : 1);
}

// Opens the page in a fresh browser profile; run(page, {url, errors,
// context, display}) does the test. Playwright's evaluations count as a
// user's gesture: with settle, the page is left alone for that long after
// loading, so that its audio context is made before any evaluation, as in a
// browser no one has touched yet. headful: a browser with a window, on an X
// server of the test's own (display), whose keys xdotool can press as a
// keyboard does; device: what playwright's context takes for a phone
// (viewport, isMobile, hasTouch, deviceScaleFactor); path: added to the
// page's address; init: a script run in the page before its own.
export async function withPage(run, { settle = 0, headful = false, device = {}, path = '', init = null } = {}) {
  const server = await startServer();
  const x = headful ? await startXvfb() : null;
  const profile = mkdtempSync(join(tmpdir(), 'hscplay-web-'));
  let context = null;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: findChromium(),
      headless: !headful,
      // The sandbox needs an unprivileged user: as root Chromium runs without.
      chromiumSandbox: process.getuid() !== 0,
      env: x ? { ...process.env, DISPLAY: x.display } : process.env,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', ...(headful ? ['--window-position=0,0', '--window-size=1400,900'] : [])],
      viewport: { width: 1400, height: 900 },
      acceptDownloads: true,
      // The browser's own autoplay rule, as a listener's browser has it: sound
      // only after a key or a click.
      ignoreDefaultArgs: ['--autoplay-policy=no-user-gesture-required'],
      ...device,
    });
    const page = context.pages()[0] || (await context.newPage());
    if (init) await page.addInitScript(init);
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    await page.goto(server.url + path);
    if (settle) await new Promise((r) => setTimeout(r, settle));
    await page.evaluate(() => window.hscplay.ready);
    await run(page, { url: server.url, errors, context, display: x && x.display });
    const playerError = await page.evaluate(() => window.hscplay.error);
    check(!playerError, playerError ? `the player stopped on an error: ${playerError}` : 'the player ran without an error');
  } catch (e) {
    failures++;
    console.log(`FAIL: ${e.stack || e}`);
  } finally {
    if (context) await context.close();
    await server.close();
    if (x) await x.close();
    rmSync(profile, { recursive: true, force: true });
  }
  finish();
}

// Presses a key as a keyboard does, through the X server of a headful test
// (xdotool's key names: F5, ctrl+r, alt+Left, Tab...).
export function realKey(display, key) {
  execFileSync('xdotool', ['key', key], { env: { ...process.env, DISPLAY: display } });
}

// Waits until fn (evaluated in the page) is true.
export async function until(page, fn, arg, seconds = 10) {
  await page.waitForFunction(fn, arg, { timeout: seconds * 1000, polling: 20 });
}

// The screen's 25 lines of text (code page 437 bytes as Latin-1) from the
// video memory the page has.
export async function screenText(page) {
  const v = await page.evaluate(() => Array.from(window.hscplay.video));
  const lines = [];
  for (let l = 0; l < 25; ++l) {
    let s = '';
    for (let c = 0; c < 80; ++c) s += String.fromCharCode(v[(l * 80 + c) * 2]);
    lines.push(s);
  }
  return lines;
}

// Whether the screen's text holds `text`.
export async function showing(page, text) {
  return (await screenText(page)).join('\n').includes(text);
}

// The lights the page shows on its screen's line 26 (as the terminal player
// shows them there: lit black on green), read from a screenshot: the names
// of those lit, e.g. "NUM".
export async function litLights(page) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
  const cell = { width: box.width / 80, height: box.height / 26 };
  const lit = [];
  for (const [name, column, length] of [['NUM', 61, 5], ['CAPS', 66, 6], ['SCROLL', 72, 8]]) {
    // The first column of each is a blank: lit, its whole cell is green.
    const png = await page.screenshot({ clip: { x: box.x + (column + 0.3) * cell.width, y: box.y + 25.3 * cell.height,
                                               width: 0.4 * cell.width, height: 0.4 * cell.height } });
    const { PNG } = await pngReader();
    if (PNG(png).every(([r, g, b]) => r < 40 && g > 130 && b < 40)) lit.push(name);
  }
  return lit.join(' ');
}

// A small reader of the screenshots playwright makes (8-bit RGB or RGBA,
// not interlaced): PNG(buffer) gives the pixels as [r, g, b] triples.
async function pngReader() {
  const { inflateSync } = await import('node:zlib');
  return {
    PNG(buf) {
      const width = buf.readUInt32BE(16), height = buf.readUInt32BE(20), type = buf[25];
      const channels = type === 6 ? 4 : 3;
      const chunks = [];
      for (let at = 8; at < buf.length; ) {
        const len = buf.readUInt32BE(at), kind = buf.toString('latin1', at + 4, at + 8);
        if (kind === 'IDAT') chunks.push(buf.subarray(at + 8, at + 8 + len));
        at += 12 + len;
      }
      const raw = inflateSync(Buffer.concat(chunks));
      const stride = width * channels, rows = [], pixels = [];
      for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const prev = y ? rows[y - 1] : new Uint8Array(stride), out = new Uint8Array(stride);
        for (let i = 0; i < stride; ++i) {
          const a = i >= channels ? out[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
          const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
          const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
          out[i] = (line[i] + predictor) & 0xff;
        }
        rows.push(out);
        for (let x = 0; x < width; ++x) pixels.push([out[x * channels], out[x * channels + 1], out[x * channels + 2]]);
      }
      return pixels;
    },
  };
}
