// The terminal player beside the page: the native hscplay in an 80x26 tmux
// pane of a tmux server of its own, in a folder of given files, and its screen
// read back as code page 437 cells with PC colours, like video memory.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { kCp437 } from '../../web/page/glyphs.js';

const fromUnicode = new Map([...kCp437].map((ch, i) => [ch, i]));
fromUnicode.set(' ', 0x20);
// curses colour numbers (black, red, green, yellow, blue, magenta, cyan,
// white) as PC colours.
const kCursesToPc = [0, 4, 2, 6, 1, 5, 3, 7];

export class Terminal {
  constructor(hscplay, files, args = []) {
    this.dir = mkdtempSync(join(tmpdir(), 'hscplay-tmux-'));
    for (const f of files) writeFileSync(join(this.dir, f.name), f.bytes);
    this.socket = `hscplay-web-${process.pid}`;
    const q = (s) => `'${s.replace(/'/g, `'\\''`)}'`;
    const command = `cd ${q(this.dir)} && HSC_AUDIO=null ${q(hscplay)} ${args.map(q).join(' ')} 2>/dev/null; sleep 600`;
    this.tmux('new-session', '-d', '-s', 'play', '-x', '80', '-y', '26', command);
  }
  tmux(...args) {
    return execFileSync('tmux', ['-L', this.socket, '-f', '/dev/null', ...args]).toString();
  }
  keys(...names) {
    this.tmux('send-keys', '-t', 'play', ...names);
  }
  // The 25 lines as [{ch, attr}] rows.
  cells() {
    const text = this.tmux('capture-pane', '-p', '-e', '-t', 'play');
    const rows = [];
    // The attributes carry on from one line to the next.
    let fg = 7, bg = 0, bold = false;
    for (const line of text.split('\n').slice(0, 25)) {
      const row = [];
      for (let i = 0; i < line.length; ) {
        if (line[i] === '\x1b' && line[i + 1] === '[') {
          const end = line.indexOf('m', i);
          const params = line.slice(i + 2, end).split(';').map((p) => (p === '' ? 0 : Number(p)));
          for (let k = 0; k < params.length; ++k) {
            const p = params[k];
            if (p === 0) { fg = 7; bg = 0; bold = false; }
            else if (p === 1) bold = true;
            else if (p === 22) bold = false;
            else if (p >= 30 && p <= 37) fg = kCursesToPc[p - 30];
            else if (p === 39) fg = 7;
            else if (p >= 40 && p <= 47) bg = kCursesToPc[p - 40];
            else if (p === 49) bg = 0;
            else if (p >= 90 && p <= 97) fg = kCursesToPc[p - 90] | 8;
            else if ((p === 38 || p === 48) && params[k + 1] === 5) {
              const n = params[k + 2];
              const pc = (n & 8) | kCursesToPc[n & 7];
              if (p === 38) fg = pc; else bg = pc & 7;
              k += 2;
            }
          }
          i = end + 1;
          continue;
        }
        const cp = line.codePointAt(i);
        const ch = String.fromCodePoint(cp);
        i += ch.length;
        const f = bold && fg < 8 ? fg | 8 : fg;
        row.push({ ch: fromUnicode.has(ch) ? fromUnicode.get(ch) : -cp, attr: (bg << 4) | f });
      }
      while (row.length < 80) row.push({ ch: 0x20, attr: 0x07 });
      rows.push(row);
    }
    return rows;
  }
  text() {
    return this.tmux('capture-pane', '-p', '-t', 'play');
  }
  async waitFor(text, seconds = 10) {
    for (let i = 0; i < seconds * 50; ++i) {
      if (this.text().includes(text)) return;
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error(`the terminal never showed: ${text}\n${this.text()}`);
  }
  close() {
    try { this.tmux('kill-server'); } catch {}
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// Cells of video memory (4000 bytes) as rows like Terminal.cells.
export function videoCells(video) {
  const rows = [];
  for (let l = 0; l < 25; ++l) {
    const row = [];
    for (let c = 0; c < 80; ++c) row.push({ ch: video[(l * 80 + c) * 2], attr: video[(l * 80 + c) * 2 + 1] & 0x7f });
    rows.push(row);
  }
  return rows;
}

// The cells that differ, on the lines not skipped; a blank's foreground
// does not show, so only its background counts.
export function differences(page, terminal, skipLines = []) {
  const out = [];
  for (let l = 0; l < 25; ++l) {
    if (skipLines.includes(l + 1)) continue;
    for (let c = 0; c < 80; ++c) {
      const a = page[l][c], b = terminal[l][c];
      const blank = a.ch === 0x20 && b.ch === 0x20;
      const same = a.ch === b.ch && (blank ? (a.attr & 0x70) === (b.attr & 0x70) : a.attr === b.attr);
      if (!same) out.push(`line ${l + 1} column ${c + 1}: page ${a.ch.toString(16)}/${a.attr.toString(16)}, terminal ${b.ch.toString(16)}/${b.attr.toString(16)}`);
    }
  }
  return out;
}
