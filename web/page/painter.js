// Draws the player's screen on a canvas: 80x25 cells of 8x16 pixels from the
// changed cells the worklet sends, only those cells, and below them, as the
// terminal player's line 26 has them, the three keyboard lights. What the
// music changes (the channel rows, the position, once a timer tick) goes to
// the canvas at most 10 times a second, each frame with all the changes
// since the last one; what a key changes, at once. Each frame the browser
// composes costs about as much as the screen area it changes, most of the
// display's time. Blinking text and the cursor blink at the VGA's rate, on a
// timer that runs only while something blinks. Nothing is drawn while the
// page is hidden; shown again, the canvas is drawn whole.
//
// The painter runs in a worker of its own on the canvas the page hands over
// (paint_worker.js), so that the page's own thread makes no frames; where a
// browser cannot hand a canvas over, on the page's thread.
import { makeGlyphs } from './glyphs.js';

export const kColumns = 80, kLines = 25;
export const kCellWidth = 8, kCellHeight = 16;
export const kWidth = kColumns * kCellWidth, kHeight = (kLines + 1) * kCellHeight;  // 25 lines and the lights
const kBlinkMs = 267;  // the VGA's blink: 16 frames of 60 Hz on, 16 off
const kFrameMs = 100;  // the shortest time between two frames the music makes
// The 16 VGA text colours.
const kPalette = [
  0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
];
// ImageData is RGBA in memory: little-endian ABGR words.
const kColours = kPalette.map((c) => 0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16));
// The lights on line 26 as the terminal player shows them: label, flag bit,
// first column (0-based); lit black on green, unlit dark grey on black.
const kLights = [[' NUM ', 0x20, 61], [' CAPS ', 0x40, 66], [' SCROLL ', 0x10, 72]];
const kLitAttr = 0x20, kUnlitAttr = 0x08;

export class Painter {
  constructor(canvas) {
    this.ctx = canvas.getContext('2d', { alpha: false });
    this.image = new ImageData(kWidth, kHeight);
    this.pixels = new Uint32Array(this.image.data.buffer);
    this.pixels.fill(kColours[0]);
    this.glyphs = makeGlyphs();
    this.video = new Uint8Array(4000);
    for (let i = 0; i < 4000; i += 2) this.video[i + 1] = 0x07;
    this.cursor = { column: 1, line: 1, visible: false };
    this.lights = 0;
    this.blinking = new Set();  // cells with the blink bit
    this.blinkOn = true;
    this.blinkTimer = 0;
    this.visible = true;
    this.stale = true;  // the canvas has to be drawn whole
    this.dirty = null;
    this.shownAt = -Infinity;
    this.later = 0;
    this.cellsDrawn = 0;  // screen cells, the lights not counted
    this.frames = 0;
  }

  // Changed cells (index low, index high, character, attribute), the cursor;
  // now: a key made them.
  cells(cells, column, line, visible, now) {
    const cursorWas = this.cursorCell();
    for (let k = 0; k + 3 < cells.length; k += 4) {
      const i = cells[k] | (cells[k + 1] << 8);
      this.video[2 * i] = cells[k + 2];
      this.video[2 * i + 1] = cells[k + 3];
      if (cells[k + 3] & 0x80) this.blinking.add(i);
      else this.blinking.delete(i);
      this.drawCell(i);
    }
    this.cursor = { column, line, visible };
    if (cursorWas >= 0) this.drawCell(cursorWas);
    if (this.cursorCell() >= 0) this.drawCell(this.cursorCell());
    this.frame(now);
  }

  setLights(flags, now) {
    if (flags === this.lights) return;
    this.lights = flags;
    this.drawLights();
    this.frame(now);
  }

  setVisible(visible) {
    this.visible = visible;
    if (visible) this.show();
    this.blinkWhileNeeded();
  }

  cursorCell() {
    const c = this.cursor;
    return c.visible ? (c.line - 1) * kColumns + (c.column - 1) : -1;
  }

  glyph(column, line, ch, attr, underline) {
    const x0 = column * kCellWidth, y0 = line * kCellHeight;
    const fg = kColours[attr & 0x0f];
    const bg = kColours[(attr >> 4) & 0x07];
    const hidden = (attr & 0x80) && !this.blinkOn;
    const g = this.glyphs[ch];
    const pixels = this.pixels;
    for (let y = 0; y < kCellHeight; ++y) {
      let row = hidden ? 0 : g[y];
      if (underline && y >= 14) row = 0xff;
      let p = (y0 + y) * kWidth + x0;
      for (let x = 0; x < kCellWidth; ++x) pixels[p++] = row & (0x80 >> x) ? fg : bg;
    }
    const d = this.dirty;
    if (!d) this.dirty = { x0, y0, x1: x0 + kCellWidth, y1: y0 + kCellHeight };
    else {
      d.x0 = Math.min(d.x0, x0);
      d.y0 = Math.min(d.y0, y0);
      d.x1 = Math.max(d.x1, x0 + kCellWidth);
      d.y1 = Math.max(d.y1, y0 + kCellHeight);
    }
  }

  drawCell(i) {
    this.cellsDrawn++;
    const cursorHere = this.blinkOn && i === this.cursorCell();
    this.glyph(i % kColumns, Math.floor(i / kColumns), this.video[2 * i], this.video[2 * i + 1], cursorHere);
  }

  drawLights() {
    for (const [label, mask, column] of kLights)
      for (let k = 0; k < label.length; ++k)
        this.glyph(column + k, kLines, label.charCodeAt(k), this.lights & mask ? kLitAttr : kUnlitAttr, false);
  }

  // A frame now, or at the next frame time.
  frame(now) {
    if (now || performance.now() - this.shownAt >= kFrameMs) this.show();
    else if (!this.later) this.later = setTimeout(() => this.show(), kFrameMs - (performance.now() - this.shownAt));
    this.blinkWhileNeeded();
  }

  // Puts what was drawn on the canvas; the whole screen when it is stale.
  show() {
    clearTimeout(this.later);
    this.later = 0;
    if (!this.visible) {
      this.stale = true;
      return;
    }
    this.shownAt = performance.now();
    if (this.stale) {
      this.stale = false;
      for (let i = 0; i < kColumns * kLines; ++i) this.drawCell(i);
      this.drawLights();
    }
    const d = this.dirty;
    if (!d) return;
    this.dirty = null;
    this.frames++;
    this.ctx.putImageData(this.image, 0, 0, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
  }

  blinkWhileNeeded() {
    const needed = this.visible && (this.blinking.size > 0 || this.cursor.visible);
    if (needed && !this.blinkTimer) {
      this.blinkTimer = setInterval(() => {
        this.blinkOn = !this.blinkOn;
        for (const i of this.blinking) this.drawCell(i);
        if (this.cursorCell() >= 0) this.drawCell(this.cursorCell());
        this.show();
      }, kBlinkMs);
    } else if (!needed && this.blinkTimer) {
      clearInterval(this.blinkTimer);
      this.blinkTimer = 0;
      if (!this.blinkOn) {
        this.blinkOn = true;
        for (const i of this.blinking) this.drawCell(i);
        this.show();
      }
    }
  }

  // Messages from the page (or, on the page's thread, the same calls).
  message(d) {
    if (d.type === 'cells') this.cells(d.cells, d.column, d.line, d.cursor, d.now);
    else if (d.type === 'lights') this.setLights(d.flags, d.now);
    else if (d.type === 'visible') this.setVisible(d.visible);
    else if (d.type === 'stats') return { cellsDrawn: this.cellsDrawn, frames: this.frames };
    return null;
  }
}
