// The player's screen on the page: the video memory and cursor as the
// worklet's changed cells leave them, and the lights, handed to the painter
// (painter.js), which draws them in a worker of its own where the browser
// lets a canvas go to one. The canvas is scaled to the room it has: by a
// whole number where that fits, else down to the width, with
// nearest-neighbour pixels either way. With draw false (the page's ?draw=0,
// for measuring what drawing costs) the screen is kept but never drawn.
import { Painter, kColumns, kHeight, kLines, kWidth, kCellHeight } from './painter.js';

export { kColumns };

export class Screen {
  constructor(canvas, { draw = true } = {}) {
    this.canvas = canvas;
    this.video = new Uint8Array(4000);
    for (let i = 0; i < 4000; i += 2) this.video[i + 1] = 0x07;
    this.cursor = { column: 1, line: 1, visible: false };
    this.lights = 0;
    this.answers = [];
    if (!draw) {
      this.send = (d) => d.type === 'stats' && this.answers.shift()({ cellsDrawn: 0, frames: 0 });
    } else if (canvas.transferControlToOffscreen && typeof Worker !== 'undefined') {
      const offscreen = canvas.transferControlToOffscreen();
      this.worker = new Worker(new URL('./paint_worker.js', import.meta.url), { type: 'module' });
      this.worker.onmessage = (e) => this.answers.shift()(e.data);
      this.worker.postMessage({ type: 'canvas', canvas: offscreen }, [offscreen]);
      this.send = (d, transfer) => this.worker.postMessage(d, transfer || []);
    } else {
      const painter = new Painter(canvas);
      this.send = (d) => {
        const answer = painter.message(d);
        if (answer) this.answers.shift()(answer);
      };
    }
  }

  // Changed cells as the worklet sends them (index low, index high,
  // character, attribute) and the cursor; now: a key made them.
  apply(cells, column, line, visible, now = false) {
    for (let k = 0; k + 3 < cells.length; k += 4) {
      const i = cells[k] | (cells[k + 1] << 8);
      this.video[2 * i] = cells[k + 2];
      this.video[2 * i + 1] = cells[k + 3];
    }
    this.cursor = { column, line, visible };
    this.send({ type: 'cells', cells, column, line, cursor: visible, now }, [cells.buffer]);
  }

  setLights(flags, now = false) {
    this.lights = flags;
    this.send({ type: 'lights', flags, now });
  }

  setVisible(visible) {
    this.send({ type: 'visible', visible });
  }

  // What the painter has drawn: {cellsDrawn, frames}.
  stats() {
    return new Promise((resolve) => {
      this.answers.push(resolve);
      this.send({ type: 'stats' });
    });
  }

  // The screen's size in CSS pixels for the room: the largest whole multiple
  // of its pixels that fits, or, where not even one does, the width.
  fit(width, height) {
    const fits = Math.min(width / kWidth, height / kHeight);
    const scale = fits >= 1 ? Math.floor(fits) : Math.max(fits, 0.1);
    this.canvas.style.width = `${Math.floor(kWidth * scale)}px`;
    this.canvas.style.height = `${Math.floor(kHeight * scale)}px`;
    return scale;
  }

  // The cell (1-based column and line) under a point of the page, or null.
  cellAt(clientX, clientY) {
    const r = this.canvas.getBoundingClientRect();
    const column = Math.floor(((clientX - r.left) / r.width) * kColumns) + 1;
    const line = Math.floor(((clientY - r.top) / r.height) * (kHeight / kCellHeight)) + 1;
    if (column < 1 || column > kColumns || line < 1 || line > kLines) return null;
    return { column, line };
  }
}
