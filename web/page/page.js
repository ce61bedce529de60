// The page: the canvas that shows the player's video memory, the keys, the
// dropped files, and the audio context whose worklet runs the player.
import { makeGlyphs } from './glyphs.js';

const kRate = 49716;  // the OPL2's own rate, 3,579,545 / 72 Hz, rounded
const kColumns = 80, kLines = 25, kCellWidth = 8, kCellHeight = 16;
// The 16 VGA text colours.
const kPalette = [
  0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
];
const kDemos = ['drive.hsc', 'horizon.hsc', 'prism.hsc', 'rubber.hsc'];

const canvas = document.getElementById('screen');
const ctx = canvas.getContext('2d');
const image = ctx.createImageData(kColumns * kCellWidth, kLines * kCellHeight);
const pixels = new Uint32Array(image.data.buffer);
const glyphs = makeGlyphs();
const notice = document.getElementById('notice');
const lightsBox = document.getElementById('lights');
const picker = document.getElementById('picker');

// What the tests and the console can read: the last video memory received,
// the cursor, the PC key bytes of the last keys, and whether the player ended.
const state = {
  video: new Uint8Array(4000),
  cursor: { column: 1, line: 1, visible: false },
  screens: 0,
  keyed: [],  // the last 64
  keyCount: 0,
  ended: false,
  lights: 0,
  error: '',
  stats: null,
};
window.hscplay = state;

let shown = new Uint8Array(4000).fill(0xff);  // what the canvas shows
let blinkOn = true;

function colour(n) {
  const c = kPalette[n];
  // ImageData is RGBA in memory: little-endian ABGR words.
  return 0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16);
}
const kColours = kPalette.map((_, i) => colour(i));

function drawCell(i, ch, attr, cursorHere) {
  const x0 = (i % kColumns) * kCellWidth;
  const y0 = Math.floor(i / kColumns) * kCellHeight;
  const fg = kColours[attr & 0x0f];
  const bg = kColours[(attr >> 4) & 0x07];
  const hidden = (attr & 0x80) && !blinkOn;
  const g = glyphs[ch];
  for (let y = 0; y < kCellHeight; ++y) {
    let row = hidden ? 0 : g[y];
    if (cursorHere && y >= 14) row = 0xff;
    let p = (y0 + y) * kColumns * kCellWidth + x0;
    for (let x = 0; x < kCellWidth; ++x) pixels[p++] = row & (0x80 >> x) ? fg : bg;
  }
}

function draw(force) {
  const v = state.video;
  const c = state.cursor;
  const cursorAt = c.visible && blinkOn ? (c.line - 1) * kColumns + (c.column - 1) : -1;
  // Only the lines that changed go to the canvas.
  let first = kLines, last = -1;
  for (let i = 0; i < 2000; ++i) {
    const ch = v[2 * i], attr = v[2 * i + 1];
    const cursorHere = i === cursorAt;
    const blinks = (attr & 0x80) !== 0;
    if (!force && !blinks && !cursorHere && shown[2 * i] === ch && shown[2 * i + 1] === attr) continue;
    drawCell(i, ch, attr, cursorHere);
    // A cell drawn with the cursor or blinking is drawn again next time.
    shown[2 * i] = cursorHere || blinks ? 0xff : ch;
    shown[2 * i + 1] = cursorHere || blinks ? 0xff : attr;
    const line = Math.floor(i / kColumns);
    if (line < first) first = line;
    last = line;
  }
  if (last >= 0)
    ctx.putImageData(image, 0, 0, 0, first * kCellHeight, kColumns * kCellWidth, (last - first + 1) * kCellHeight);
}

function fit() {
  const w = kColumns * kCellWidth, h = kLines * kCellHeight;
  const room = document.getElementById('room');
  const scale = Math.max(1, Math.floor(Math.min(room.clientWidth / w, (window.innerHeight - 90) / h)));
  canvas.style.width = `${w * scale}px`;
  canvas.style.height = `${h * scale}px`;
}
window.addEventListener('resize', fit);
fit();

function showLights(flags) {
  state.lights = flags;
  for (const [mask, id] of [[0x20, 'num'], [0x40, 'caps'], [0x10, 'scroll']])
    document.getElementById(id).classList.toggle('lit', (flags & mask) !== 0);
}

// --- Keys: the bytes a terminal (xterm) sends for each key press. ---

const kCsiKeys = {
  ArrowUp: 'A', ArrowDown: 'B', ArrowRight: 'C', ArrowLeft: 'D', Home: 'H', End: 'F',
  F1: 'P', F2: 'Q', F3: 'R', F4: 'S',
};
const kTildeKeys = {
  Insert: 2, Delete: 3, PageUp: 5, PageDown: 6,
  F5: 15, F6: 17, F7: 18, F8: 19, F9: 20, F10: 21, F11: 23, F12: 24,
};
const utf8 = new TextEncoder();

export function terminalBytes(e) {
  // AltGr (reported as Ctrl and Alt on some systems) types a character of its
  // own; it is no modifier of that character.
  const altGr = e.getModifierState && e.getModifierState('AltGraph');
  const ctrlKey = e.ctrlKey && !altGr, altKey = e.altKey && !altGr;
  const m = 1 + (e.shiftKey ? 1 : 0) + (altKey ? 2 : 0) + (ctrlKey ? 4 : 0);
  const esc = '\x1b';
  let text = null;
  if (e.key in kCsiKeys) {
    const f = kCsiKeys[e.key];
    if (m > 1) text = `${esc}[1;${m}${f}`;
    else text = e.key.startsWith('F') ? `${esc}O${f}` : `${esc}[${f}`;
  } else if (e.key in kTildeKeys) {
    text = m > 1 ? `${esc}[${kTildeKeys[e.key]};${m}~` : `${esc}[${kTildeKeys[e.key]}~`;
  } else if (e.key === 'Tab') {
    text = e.shiftKey ? `${esc}[Z` : '\t';
  } else if (e.key === 'Enter') {
    text = '\r';
  } else if (e.key === 'Backspace') {
    text = '\x7f';
  } else if (e.key === 'Escape') {
    text = esc;
  } else if (e.key.length === 1 || (e.key.length === 2 && e.key.codePointAt(0) > 0xffff)) {
    let ch = e.key;
    if (ctrlKey && !altKey) {
      const c = ch.toUpperCase().charCodeAt(0);
      if (c >= 0x40 && c <= 0x5f) ch = String.fromCharCode(c - 0x40);  // Ctrl+@ .. Ctrl+_
      else if (ch === ' ') ch = '\x00';
      else if (ch === '?') ch = '\x7f';
      else return null;
    }
    text = ch;
  } else {
    return null;
  }
  if (altKey && !(e.key in kCsiKeys) && !(e.key in kTildeKeys) && e.key !== 'Tab') text = esc + text;
  return Array.from(utf8.encode(text));
}

// --- The audio context and its worklet. ---

let context = null;
let node = null;
let files = [];
let wasm = null;
let starting = null;

async function loadFiles() {
  const [bytes, ...demos] = await Promise.all([
    fetch('hscplay.wasm').then((r) => r.arrayBuffer()),
    ...kDemos.map((n) => fetch(`demos/${n}`).then((r) => r.arrayBuffer())),
  ]);
  wasm = bytes;
  files = kDemos.map((name, i) => ({ name, bytes: demos[i] }));
}

function onMessage(d) {
  if (d.type === 'screen') {
    if (!state.firstScreenMs) state.firstScreenMs = performance.now();
    state.video = d.video;
    state.cursor = { column: d.column, line: d.line, visible: d.cursor };
    state.screens++;
    draw(false);
  } else if (d.type === 'lights') {
    showLights(d.flags);
  } else if (d.type === 'keyed') {
    state.keyed.push(d.pc);
    if (state.keyed.length > 64) state.keyed.shift();
    state.keyCount++;
  } else if (d.type === 'ended') {
    state.ended = true;
    say('The player has ended. Press a key or click to start it again.');
  } else if (d.type === 'error') {
    state.error = d.message;
    say('The player stopped on an error: ' + d.message.split('\n')[0]);
  } else if (d.type === 'stats') {
    state.stats = d;
    if (state.onStats) state.onStats(d);
  }
}

function say(text) {
  notice.textContent = text;
  notice.hidden = !text;
}

// The output stage as the terminal player's HSC_RAW and HSC_VOLUME set it:
// ?raw plays the chip's own samples, ?volume=DB sets the volume.
function outputSettings() {
  const q = new URLSearchParams(location.search);
  const volume = Number(q.get('volume'));
  return { raw: q.has('raw') && q.get('raw') !== '0', volume: Number.isFinite(volume) ? volume : 0 };
}

async function start() {
  await loadFiles();
  try {
    context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
  } catch (e) {
    // A browser that refuses the chip's rate gets the device's own rate;
    // the audio node then resamples (the machine clock still counts the
    // chip's samples).
    context = new AudioContext({ latencyHint: 'interactive' });
  }
  await context.audioWorklet.addModule('hscplay-worklet.js');
  node = new AudioWorkletNode(context, 'hscplay', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    processorOptions: { wasm, files: files.slice(), args: [], output: outputSettings() },
  });
  node.port.onmessage = (e) => onMessage(e.data);
  node.connect(context.destination);
  state.context = context;
  if (context.state !== 'running') say('Click or press a key to start the sound (the browser starts it only then).');
}
starting = start().catch((e) => {
  state.error = String(e);
  say(`This browser cannot run the player (${e.message || e}): it needs Web Audio with audio worklets, on a page served over https or from this computer.`);
  throw e;
});
state.ready = starting;

async function resume() {
  await starting;
  if (context.state !== 'running') {
    await context.resume();
    if (context.state === 'running') say('');
  }
}

function restart(args) {
  state.ended = false;
  say('');
  node.port.postMessage({ type: 'restart', args, files: files.slice() });
}

window.addEventListener('keydown', (e) => {
  if (e.target === picker) return;
  const bytes = terminalBytes(e);
  if (!bytes) return;
  e.preventDefault();
  resume();
  starting.then(() => {
    if (state.ended) return restart([]);
    node.port.postMessage({ type: 'key', bytes });
  });
});

window.addEventListener('mousedown', () => {
  resume();
  starting.then(() => state.ended && restart([]));
});

// --- Files: dropped on the page or picked. The first new one is played as
// the terminal player plays a module named on its command line, in the
// folder of the demos and the files added before. ---

// A file is kept up to one byte more than a module can have: the player
// refuses it all the same, and a huge file is not copied about whole.
const kKeptBytes = 65536;

function acceptable(name) {
  return name !== '' && name !== '.' && name !== '..' && !name.includes('/') && !name.includes('\0');
}

async function addFiles(list) {
  await starting;
  const added = [];
  for (const f of list) {
    if (!acceptable(f.name)) continue;
    const bytes = await f.slice(0, kKeptBytes).arrayBuffer();
    files = files.filter((g) => g.name !== f.name);
    files.push({ name: f.name, bytes });
    added.push(f.name);
  }
  if (added.length) restart([added[0]]);
  return added;
}
state.addFiles = addFiles;

window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => {
  e.preventDefault();
  resume();
  addFiles(e.dataTransfer.files);
});
picker.addEventListener('change', () => {
  resume();
  addFiles(picker.files).then(() => (picker.value = ''));
});

state.requestStats = () =>
  new Promise((resolve) => {
    state.onStats = (d) => {
      state.onStats = null;
      resolve(d);
    };
    node.port.postMessage({ type: 'stats' });
  });

setInterval(() => {
  blinkOn = !blinkOn;
  draw(false);
}, 267);
