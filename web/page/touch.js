// Touch: a tap on a name in the grid moves the light bar there, a tap on the
// name under the bar plays it, as the keys would: the page sends the cursor
// keys that take the bar from where the screen shows it to the name tapped,
// or Enter. The grid's six columns of six names lie on lines 18-23, cell
// (c, r) from column 13c - 11, twelve wide, on line r + 17 (the column
// after a cell belongs to it here); the bar is the cell drawn bright white
// on blue (attribute 1Fh).
import { kColumns } from './screen.js';

const kFirstGridLine = 18, kGridSize = 6, kBarAttribute = 0x1f;

export function gridCell(column, line) {
  const r = line - kFirstGridLine + 1;
  const c = Math.floor((column + 11) / 13);
  if (r < 1 || r > kGridSize || c < 1 || c > kGridSize) return null;
  return { c, r };
}

// Where the screen shows the bar, or null.
export function barCell(video) {
  for (let c = 1; c <= kGridSize; ++c)
    for (let r = 1; r <= kGridSize; ++r) {
      const i = (r + kFirstGridLine - 2) * kColumns + (13 * c - 12);
      if (video[2 * i + 1] === kBarAttribute) return { c, r };
    }
  return null;
}

// The key names a tap on the screen's cell (column, line) stands for.
export function tapKeys(video, column, line) {
  const to = gridCell(column, line);
  const bar = barCell(video);
  if (!to || !bar) return [];
  if (to.c === bar.c && to.r === bar.r) return ['Enter'];
  const keys = [];
  // Inside the grid neither moves the view: RIGHT scrolls only from column 6,
  // LEFT only from column 1, DOWN and UP only off its last and first rows.
  for (let c = bar.c; c < to.c; ++c) keys.push('ArrowRight');
  for (let c = bar.c; c > to.c; --c) keys.push('ArrowLeft');
  for (let r = bar.r; r < to.r; ++r) keys.push('ArrowDown');
  for (let r = bar.r; r > to.r; --r) keys.push('ArrowUp');
  return keys;
}
