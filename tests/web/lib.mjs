// Shared by the browser tests: Debian's Chromium (or the one HSC_CHROMIUM
// names) driven by playwright-core, with the page served from
// build-web/site on 127.0.0.1.
//   node tests/web/TEST.mjs BUILD_WEB_DIR [NATIVE_BUILD_DIR]
import { execFileSync } from 'node:child_process';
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

function findChromium() {
  if (process.env.HSC_CHROMIUM) return process.env.HSC_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch {}
  }
  throw new Error('no chromium on PATH (scripts/web.sh installs it; HSC_CHROMIUM names another)');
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

// Opens the page in a fresh browser profile; run(page, browser) does the test.
// Playwright's evaluations count as a user's gesture: with settle, the page
// is left alone for that long after loading, so that its audio context is
// made before any evaluation, as in a browser no one has touched yet.
export async function withPage(run, { settle = 0 } = {}) {
  const { server, url } = await serve(join(webBuild, 'site'));
  const profile = mkdtempSync(join(tmpdir(), 'hscplay-web-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
    viewport: { width: 1400, height: 900 },
    // The browser's own autoplay rule, as a listener's browser has it: sound
    // only after a key or a click.
    ignoreDefaultArgs: ['--autoplay-policy=no-user-gesture-required'],
  });
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  try {
    await page.goto(url);
    if (settle) await new Promise((r) => setTimeout(r, settle));
    await page.evaluate(() => window.hscplay.ready);
    await run(page, { url, errors });
    const playerError = await page.evaluate(() => window.hscplay.error);
    check(!playerError, playerError ? `the player stopped on an error: ${playerError}` : 'the player ran without an error');
  } catch (e) {
    failures++;
    console.log(`FAIL: ${e.stack || e}`);
  } finally {
    await context.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${failures === 0 ? 'passed' : 'FAILED'}: ${failures} failure(s)`);
  process.exit(failures === 0 ? 0 : 1);
}

// Waits until fn (evaluated in the page) is true.
export async function until(page, fn, arg, seconds = 10) {
  await page.waitForFunction(fn, arg, { timeout: seconds * 1000, polling: 20 });
}

// The screen's 25 lines of text (code page 437 bytes as Latin-1) from the
// video memory the page last received.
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
