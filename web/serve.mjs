// Serves a folder on 127.0.0.1 (module scripts and worklets do not load from
// file://). Usage: node web/serve.mjs FOLDER [PORT]; prints the page's URL as
// one line. Only files inside the folder are served, read-only, to GET and
// HEAD (a HEAD gets the headers a GET gets, Content-Length included). A file
// goes compressed where the build wrote its compressed form (NAME.br,
// NAME.gz) and the browser takes it; every answer may be kept by the browser
// and is checked again on use (Cache-Control: no-cache, with an ETag that a
// 304 answers while the file is the same). A folder's address without its
// final slash is sent on to the address with it, so that the page's
// relative addresses hold.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.hsc': 'application/octet-stream',
  '.png': 'image/png', '.json': 'application/json',
};
// Compressed forms, most wanted first.
const kEncodings = [['br', '.br'], ['gzip', '.gz']];

// The encodings the request's Accept-Encoding allows (q above 0).
function accepted(header) {
  const allowed = new Set();
  for (const part of (header || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) allowed.add(name);
  }
  return allowed;
}

async function regularFile(path) {
  try {
    const st = await stat(path);
    return st.isFile() ? st : null;
  } catch {
    return null;
  }
}

function fail(res, code, text) {
  res.writeHead(code, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

export function serve(folder, port = 0) {
  const root = resolve(folder);
  const server = createServer(async (req, res) => {
    try {
      if (req.method !== 'GET' && req.method !== 'HEAD') {
        res.setHeader('Allow', 'GET, HEAD');
        return fail(res, 405, 'only GET and HEAD\n');
      }
      const url = new URL(req.url, 'http://x');
      const path = decodeURIComponent(url.pathname);
      let file = normalize(join(root, path));
      if (file !== root && !file.startsWith(root + sep)) return fail(res, 404, 'not found\n');
      let st = await stat(file).catch(() => null);
      if (st && st.isDirectory()) {
        if (!url.pathname.endsWith('/')) {
          res.writeHead(301, { Location: url.pathname + '/' + url.search, 'Content-Length': 0 });
          return res.end();
        }
        file = join(file, 'index.html');
        st = await regularFile(file);
      }
      if (!st || !st.isFile()) return fail(res, 404, 'not found\n');
      const allowed = accepted(req.headers['accept-encoding']);
      let encoding = null;
      for (const [name, ext] of kEncodings) {
        if (!allowed.has(name)) continue;
        const packed = await regularFile(file + ext);
        if (packed) {
          encoding = name;
          st = packed;
          file += ext;
          break;
        }
      }
      const body = await readFile(file);
      const tag = `"${createHash('sha1').update(body).digest('base64url')}"`;
      const headers = {
        'Content-Type': kTypes[extname(encoding ? file.slice(0, file.lastIndexOf('.')) : file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
        ETag: tag,
        'Last-Modified': st.mtime.toUTCString(),
        Vary: 'Accept-Encoding',
        'X-Content-Type-Options': 'nosniff',
      };
      if (encoding) headers['Content-Encoding'] = encoding;
      const wanted = req.headers['if-none-match'];
      if (wanted && wanted.split(',').some((t) => t.trim() === tag)) {
        res.writeHead(304, headers);
        return res.end();
      }
      headers['Content-Length'] = body.length;
      res.writeHead(200, headers);
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch {
      fail(res, 500, 'cannot read the file\n');
    }
  });
  return new Promise((ok, failed) => {
    server.once('error', failed);
    server.listen(port, '127.0.0.1', () => ok({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  const { url } = await serve(process.argv[2] || '.', Number(process.argv[3] || 8000));
  console.log(`hscplay: open ${url} in a browser (Ctrl-C stops the server)`);
}
