// The site as web/serve.mjs serves it and as the build leaves it: every file
// also precompressed (Brotli and gzip, smaller than the file), sent
// compressed to a browser that takes it and plain to one that does not, the
// same headers to HEAD as to GET (Content-Length included), kept by the
// browser and checked again with its ETag (304 while the same), a folder
// sent on to its address with the final slash, nothing outside the site.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { check, finish, webBuild } from './lib.mjs';

const { serve } = await import(new URL('../../web/serve.mjs', import.meta.url).pathname);
const site = join(webBuild, 'site');

// A request as sent: a path goes on the wire as it is written, tidied by
// no URL parser.
function fetchRaw(path, method = 'GET', headers = {}) {
  return new Promise((ok, fail) => {
    const req = request({ host: '127.0.0.1', port, path, method, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', fail);
    req.end();
  });
}

const files = readdirSync(site).filter((n) => !/\.(br|gz)$/.test(n) && statSync(join(site, n)).isFile());
for (const name of files) {
  const size = statSync(join(site, name)).size;
  const packed = ['.br', '.gz'].map((ext) => statSync(join(site, name + ext), { throwIfNoEntry: false })?.size);
  check(packed.every((p) => p && p < size), `${name}: ${size} bytes, ${packed[0]} Brotli, ${packed[1]} gzip`);
}

const { server } = await serve(site);
const port = server.address().port;
for (const [name, type] of [['index.html', 'text/html'], ['hscplay.wasm', 'application/wasm'], ['page.js', 'text/javascript']]) {
  const plain = readFileSync(join(site, name));
  const cases = [['br', brotliDecompressSync], ['gzip, deflate', gunzipSync], ['', (b) => b], ['br;q=0, gzip', gunzipSync]];
  for (const [accept, unpack] of cases) {
    const got = await fetchRaw('/' + name, 'GET', accept ? { 'Accept-Encoding': accept } : {});
    const encoding = got.headers['content-encoding'] || 'none';
    const wanted = accept.startsWith('br;q=0') ? 'gzip' : accept ? accept.split(',')[0] : 'none';
    check(got.status === 200 && encoding === wanted && unpack(got.body).equals(plain) &&
          Number(got.headers['content-length']) === got.body.length && got.headers['content-type'].startsWith(type),
          `${name}, Accept-Encoding "${accept}": ${got.status}, ${encoding}, ${got.body.length} bytes, ${got.headers['content-type']}`);
  }
  const get = await fetchRaw('/' + name, 'GET', { 'Accept-Encoding': 'br' });
  const head = await fetchRaw('/' + name, 'HEAD', { 'Accept-Encoding': 'br' });
  check(head.status === 200 && head.body.length === 0 && head.headers['content-length'] === get.headers['content-length'] &&
        head.headers.etag === get.headers.etag && head.headers['content-encoding'] === get.headers['content-encoding'],
        `${name}: HEAD gives GET's headers (Content-Length ${head.headers['content-length']}) and no body`);
  const cache = get.headers['cache-control'] || '';
  check(cache && !cache.includes('no-store') && get.headers.etag && get.headers.vary === 'Accept-Encoding',
        `${name}: Cache-Control "${cache}", ETag ${get.headers.etag}, Vary ${get.headers.vary}`);
  const again = await fetchRaw('/' + name, 'GET', { 'Accept-Encoding': 'br', 'If-None-Match': get.headers.etag });
  check(again.status === 304 && again.body.length === 0, `${name}: asked again with its ETag: ${again.status}`);
}
const folder = await fetchRaw('/demos');
check(folder.status === 301 && folder.headers.location === '/demos/', `a folder without its slash: ${folder.status} to ${folder.headers.location}`);
for (const path of ['/../CMakeLists.txt', '/%2e%2e/CMakeLists.txt', '/demos/../../CMakeLists.txt', '/missing.js']) {
  const got = await fetchRaw(path);
  check(got.status === 404, `${path}: ${got.status}`);
}
const post = await fetchRaw('/index.html', 'POST');
check(post.status === 405, `POST: ${post.status}`);
server.close();
finish();
