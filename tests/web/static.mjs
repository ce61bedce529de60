// The site from any static host: the browser tests again, each with the
// site served by a plain static server (Python's http.server, no headers of
// ours, no compression) from build-web/, so that the page lives at the
// sub-path /site/. Runs the tests four at a time and fails when one does.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, finish, nativeBuild, onPath, webBuild } from './lib.mjs';

if (!onPath('python3')) {
  console.log('web: skipped: python3 is needed for the static server');
  process.exit(77);
}
const here = dirname(fileURLToPath(import.meta.url));
// Not the helpers, not this one, not the test of our own server.
const tests = readdirSync(here).filter((n) => n.endsWith('.mjs') && !['lib.mjs', 'terminal.mjs', 'static.mjs', 'serving.mjs'].includes(n)).sort();

function run(name) {
  return new Promise((ok) => {
    const t0 = Date.now();
    const child = spawn(process.execPath, [join(here, name), webBuild, nativeBuild], {
      env: { ...process.env, HSC_WEB_SERVER: 'static' }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.on('exit', (code) => ok({ name, code, out, seconds: (Date.now() - t0) / 1000 }));
  });
}

const queue = [...tests];
const results = [];
await Promise.all([0, 1, 2, 3].map(async () => {
  while (queue.length) results.push(await run(queue.shift()));
}));
for (const r of results.sort((a, b) => a.name.localeCompare(b.name))) {
  const failed = r.out.split('\n').filter((l) => l.startsWith('FAIL')).slice(0, 5).join('\n  ');
  check(r.code === 0 || r.code === 77, `${r.name} from the static server at /site/: ` +
        `${r.code === 0 ? 'passed' : r.code === 77 ? 'skipped' : `exit ${r.code}`} (${r.seconds.toFixed(0)} s)${failed ? '\n  ' + failed : ''}`);
}
finish();
