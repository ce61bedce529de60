// Links: #NAME plays that demo, ?url=ADDRESS fetches a module from another
// server (when that server lets the page fetch it) and plays it, a link
// dropped on the page too; an address that cannot be fetched gets one line
// saying why. The address bar follows what plays: #NAME, ?url=ADDRESS, or
// neither for a file of the visitor's own.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { check, until, webBuild, withPage } from './lib.mjs';

const prism = readFileSync(join(webBuild, 'site', 'demos', 'prism.hsc'));
// Another origin: /open/ lets any page fetch, /closed/ does not.
const other = createServer((req, res) => {
  const open = req.url.startsWith('/open/');
  if (!req.url.endsWith('/far%20tune.hsc')) {
    res.writeHead(404, open ? { 'Access-Control-Allow-Origin': '*' } : {});
    return res.end('not here');
  }
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', ...(open ? { 'Access-Control-Allow-Origin': '*' } : {}) });
  res.end(prism);
});
await new Promise((ok) => other.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${other.address().port}`;
const address = () => window.location.search + window.location.hash;

await withPage(async (page, { url }) => {
  const open = async (path) => {
    await page.goto(url + path);
    await page.evaluate(() => window.hscplay.ready);
    await page.mouse.click(5, 5);
  };

  await open('#horizon.hsc');
  await until(page, () => window.hscplay.playing === 'horizon.hsc');
  check(await page.evaluate(address) === '#horizon.hsc', '#horizon.hsc plays HORIZON.HSC and stays in the address');
  await page.keyboard.press('Enter');  // the bar is on the first name
  await until(page, () => window.hscplay.playing === 'drive.hsc');
  check(await page.evaluate(address) === '#drive.hsc', `Enter on DRIVE.HSC: the address says ${await page.evaluate(address)}`);
  await page.evaluate(() => (window.location.hash = '#rubber.hsc'));
  await until(page, () => window.hscplay.playing === 'rubber.hsc');
  check(true, 'a new #rubber.hsc plays RUBBER.HSC');

  const far = `${base}/open/far%20tune.hsc`;
  await open(`?url=${encodeURIComponent(far)}`);
  await until(page, () => window.hscplay.playing === 'far tune.hsc');
  check(await page.evaluate(() => new URLSearchParams(window.location.search).get('url')) === far,
        '?url= plays the module from the other server (as "far tune.hsc") and stays in the address');

  for (const [path, why] of [['/closed/far%20tune.hsc', /cannot be reached, or it does not let this page fetch/],
                              ['/open/missing.hsc', /answered 404 Not Found/],
                              ['ftp://127.0.0.1/x.hsc', /only http and https/]]) {
    const target = path.includes(':') ? path : base + path;
    await open(`?url=${encodeURIComponent(target)}`);
    await until(page, () => Boolean(window.hscplay.linkError));
    const line = await page.evaluate(() => document.getElementById('notice').textContent);
    check(why.test(line) && line.includes(target) && !line.includes('\n'), `?url=${target}: "${line}"`);
    check(await page.evaluate(() => window.hscplay.playing) === '', `?url=${target}: nothing plays`);
  }

  await open('');
  await until(page, () => window.hscplay.screens > 0);
  await page.evaluate((link) => {
    const dt = new DataTransfer();
    dt.setData('text/uri-list', link);
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, far);
  await until(page, () => window.hscplay.playing === 'far tune.hsc');
  check(await page.evaluate(() => new URLSearchParams(window.location.search).get('url')) === far, 'a dropped link plays and goes into the address');

  await page.evaluate((bytes) => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(bytes)], 'mine.hsc'));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, Array.from(prism));
  await until(page, () => window.hscplay.playing === 'mine.hsc');
  check(await page.evaluate(address) === '', `a dropped file plays; the address names nothing ("${await page.evaluate(address)}")`);
});
other.close();
