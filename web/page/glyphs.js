// The 256 code page 437 glyphs as 8x16 bitmaps (16 bytes each, bit 7 the left
// pixel), made when the page loads; no font file is shipped. The line, block
// and shade characters (B0h-DFh) and the arrows and triangles are drawn here
// from their shapes, so that lines join from cell to cell; every other
// character is its Unicode equivalent in the browser's own monospace font,
// drawn to fit the cell and cut to one bit per pixel.

// Unicode of each code page 437 byte (00h and FFh show as blanks).
export const kCp437 =
  '\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼' +
  ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂' +
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»' +
  '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

// Box drawing B3h-DAh: the weight of the line going up, down, left and right
// from the middle of the cell (0 none, 1 single, 2 double).
const kBoxLines = {
  0xb3: [1, 1, 0, 0], 0xb4: [1, 1, 1, 0], 0xb5: [1, 1, 2, 0], 0xb6: [2, 2, 1, 0],
  0xb7: [0, 2, 1, 0], 0xb8: [0, 1, 2, 0], 0xb9: [2, 2, 2, 0], 0xba: [2, 2, 0, 0],
  0xbb: [0, 2, 2, 0], 0xbc: [2, 0, 2, 0], 0xbd: [2, 0, 1, 0], 0xbe: [1, 0, 2, 0],
  0xbf: [0, 1, 1, 0], 0xc0: [1, 0, 0, 1], 0xc1: [1, 0, 1, 1], 0xc2: [0, 1, 1, 1],
  0xc3: [1, 1, 0, 1], 0xc4: [0, 0, 1, 1], 0xc5: [1, 1, 1, 1], 0xc6: [1, 1, 0, 2],
  0xc7: [2, 2, 0, 1], 0xc8: [2, 0, 0, 2], 0xc9: [0, 2, 0, 2], 0xca: [2, 0, 2, 2],
  0xcb: [0, 2, 2, 2], 0xcc: [2, 2, 0, 2], 0xcd: [0, 0, 2, 2], 0xce: [2, 2, 2, 2],
  0xcf: [1, 0, 2, 2], 0xd0: [2, 0, 1, 1], 0xd1: [0, 1, 2, 2], 0xd2: [0, 2, 1, 1],
  0xd3: [2, 0, 0, 1], 0xd4: [1, 0, 0, 2], 0xd5: [0, 1, 0, 2], 0xd6: [0, 2, 0, 1],
  0xd7: [2, 2, 1, 1], 0xd8: [1, 1, 2, 2], 0xd9: [1, 0, 1, 0], 0xda: [0, 1, 0, 1],
};

// Arrows and triangles as rows of pixels ('#' set), 8 wide, from row 3 on.
const kShapes = {
  0x10: ['#.......', '##......', '###.....', '####....', '#####...', '######..', '#####...', '####....', '###.....', '##......', '#.......'],
  0x11: ['.......#', '......##', '.....###', '....####', '...#####', '..######', '...#####', '....####', '.....###', '......##', '.......#'],
  0x12: ['...##...', '..####..', '.##..##.', '...##...', '...##...', '...##...', '.##..##.', '..####..', '...##...'],
  0x18: ['...##...', '..####..', '.######.', '...##...', '...##...', '...##...', '...##...', '...##...', '...##...'],
  0x19: ['...##...', '...##...', '...##...', '...##...', '...##...', '...##...', '.######.', '..####..', '...##...'],
  0x1a: ['', '', '....#...', '....##..', '########', '....##..', '....#...'],
  0x1b: ['', '', '...#....', '..##....', '########', '..##....', '...#....'],
  0x1d: ['', '', '..#..#..', '.##..##.', '########', '.##..##.', '..#..#..'],
  0x1e: ['', '', '...##...', '..####..', '.######.', '########', '########'],
  0x1f: ['', '', '########', '########', '.######.', '..####..', '...##...'],
};

function setPixel(g, x, y) {
  if (x >= 0 && x < 8 && y >= 0 && y < 16) g[y] |= 0x80 >> x;
}

function boxGlyph([up, down, left, right]) {
  const g = new Uint8Array(16);
  // Single lines run along column 3 and row 7; a double line is the pair of
  // columns 2 and 4 (rows 6 and 8).
  const cx = 3, cy = 7;
  const vertical = up || down, horizontal = left || right;
  const vx = Math.max(up, down) === 2 ? [cx - 1, cx + 1] : [cx];
  const hy = Math.max(left, right) === 2 ? [cy - 1, cy + 1] : [cy];
  const xs = (w) => (w === 2 ? [cx - 1, cx + 1] : [cx]);
  const ys = (w) => (w === 2 ? [cy - 1, cy + 1] : [cy]);
  // From the edge to the far line of the crossing, so that corners close.
  const top = horizontal ? hy[hy.length - 1] : cy;
  const bottom = horizontal ? hy[0] : cy;
  const leftEnd = vertical ? vx[vx.length - 1] : cx;
  const rightEnd = vertical ? vx[0] : cx;
  if (up) for (const x of xs(up)) for (let y = 0; y <= top; ++y) setPixel(g, x, y);
  if (down) for (const x of xs(down)) for (let y = bottom; y < 16; ++y) setPixel(g, x, y);
  if (left) for (const y of ys(left)) for (let x = 0; x <= leftEnd; ++x) setPixel(g, x, y);
  if (right) for (const y of ys(right)) for (let x = rightEnd; x < 8; ++x) setPixel(g, x, y);
  return g;
}

function blockGlyph(code) {
  const g = new Uint8Array(16);
  for (let y = 0; y < 16; ++y) {
    switch (code) {
      case 0xb0: g[y] = y % 2 ? 0x22 : 0x88; break;  // light shade: a quarter
      case 0xb1: g[y] = y % 2 ? 0x55 : 0xaa; break;  // medium: half
      case 0xb2: g[y] = y % 2 ? 0xdd : 0x77; break;  // dark: three quarters
      case 0xdb: g[y] = 0xff; break;
      case 0xdc: g[y] = y >= 8 ? 0xff : 0; break;
      case 0xdd: g[y] = 0xf0; break;
      case 0xde: g[y] = 0x0f; break;
      case 0xdf: g[y] = y < 8 ? 0xff : 0; break;
      case 0xfe: g[y] = y >= 4 && y < 11 ? 0x7e : 0; break;  // small square
      default: break;
    }
  }
  return g;
}

function shapeGlyph(rows) {
  const g = new Uint8Array(16);
  rows.forEach((row, i) => {
    for (let x = 0; x < 8; ++x) if (row[x] === '#') setPixel(g, x, i + 3);
  });
  return g;
}

// A character of the browser's font, scaled into the 8x16 cell.
function textGlyph(ctx, ch) {
  const g = new Uint8Array(16);
  if (ch.trim() === '' || ch === '\u0000') return g;
  const scale = 4;  // drawn four times larger, then sampled
  const w = 8 * scale, h = 16 * scale;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, w, h);
  ctx.font = `${14 * scale}px monospace`;
  ctx.textBaseline = 'alphabetic';
  const width = ctx.measureText('M').width;
  ctx.setTransform(w / width, 0, 0, 1, 0, 0);
  ctx.fillStyle = '#fff';
  ctx.fillText(ch, 0, 12 * scale);
  const data = ctx.getImageData(0, 0, w, h).data;
  for (let y = 0; y < 16; ++y)
    for (let x = 0; x < 8; ++x) {
      let sum = 0;
      for (let dy = 0; dy < scale; ++dy)
        for (let dx = 0; dx < scale; ++dx) sum += data[((y * scale + dy) * w + x * scale + dx) * 4 + 3];
      if (sum / (scale * scale) > 96) setPixel(g, x, y);
    }
  return g;
}

export function makeGlyphs() {
  const canvas = typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(32, 64) : document.createElement('canvas');
  canvas.width = 32;
  canvas.height = 64;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const glyphs = [];
  for (let code = 0; code < 256; ++code) {
    if (kBoxLines[code]) glyphs.push(boxGlyph(kBoxLines[code]));
    else if ((code >= 0xb0 && code <= 0xb2) || (code >= 0xdb && code <= 0xdf) || code === 0xfe) glyphs.push(blockGlyph(code));
    else if (kShapes[code]) glyphs.push(shapeGlyph(kShapes[code]));
    else glyphs.push(textGlyph(ctx, kCp437[code] || ' '));
  }
  return glyphs;
}
