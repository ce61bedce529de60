// Writes every file of the site also compressed, beside it: NAME.gz (gzip
// -9) and NAME.br (Brotli, quality 11), for a server that sends a file's
// compressed form to a browser that takes it (web/serve.mjs does; so do
// common static servers' precompressed options). A compressed form that
// would not be smaller is not written.
//   node web/compress.mjs SITE_FOLDER
import { readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const kForms = [
  ['.gz', (b) => gzipSync(b, { level: 9 })],
  ['.br', (b) => brotliCompressSync(b, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: b.length } })],
];

function compress(folder) {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) {
      compress(path);
      continue;
    }
    if (kForms.some(([ext]) => name.endsWith(ext))) continue;
    const bytes = readFileSync(path);
    for (const [ext, pack] of kForms) {
      const packed = pack(bytes);
      if (packed.length < bytes.length) writeFileSync(path + ext, packed);
      else rmSync(path + ext, { force: true });
    }
  }
}

compress(process.argv[2]);
