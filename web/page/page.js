// The page: the screen, the keys and taps, the files dropped, chosen or
// linked, the media session and the WAV download around the audio context
// whose worklet runs the player.
import { renderWav, saveBytes, wavName } from './download.js';
import { controlTakes, keyBytes, pageTakes, terminalBytes } from './keys.js';
import { droppedAddress, fetchModule, kKeptBytes, linkedAddress, linkedName, showInAddress } from './links.js';
import { setUpMedia, showMedia } from './media.js';
import { Mixer } from './mixer.js';
import { Screen } from './screen.js';
import { tapKeys } from './touch.js';

const kRate = 49716;  // the OPL2's own rate, 3,579,545 / 72 Hz, rounded
const kDemos = ['drive.hsc', 'horizon.hsc', 'prism.hsc', 'rubber.hsc'];

const canvas = document.getElementById('screen');
const screen = new Screen(canvas, { draw: new URLSearchParams(location.search).get('draw') !== '0' });
const notice = document.getElementById('notice');
const picker = document.getElementById('picker');
const saveButton = document.getElementById('save');
const mixLine = document.getElementById('mix');
const mixer = new Mixer();
mixer.show(mixLine);

// What the tests and the console can read: the screen as the page has it,
// the PC key bytes of the last keys, whether the player ended, what plays,
// how many messages of each kind the worklet sent, and the audio context
// with its latency.
const state = {
  video: screen.video,
  cursor: screen.cursor,
  screens: 0,
  messages: { updates: 0, screen: 0, lights: 0, cells: 0 },
  lightLog: [],  // the last 256 flag bytes the worklet sent
  keyed: [],  // the last 64
  keyCount: 0,
  ended: false,
  lights: 0,
  playing: '',  // the file that plays, '' for none
  error: '',
  refused: '',
  stats: null,
  painted: () => screen.stats(),  // what the painter has drawn
  mixer,  // what is muted
};
window.hscplay = state;

function fit() {
  const room = document.getElementById('room');
  const style = getComputedStyle(room);
  const width = room.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  state.scale = screen.fit(width, window.innerHeight - 2 * parseFloat(style.paddingTop));
}
window.addEventListener('resize', fit);
fit();

// The lights, drawn on the screen's line 26 (now: at once, else with the
// screen's next frame).
function showLights(flags, now = true) {
  state.lights = flags;
  screen.setLights(flags, now);
}

function say(text) {
  notice.textContent = text;
  notice.hidden = !text;
  startNotice = false;
}

// --- The audio context and its worklet. ---

let context = null;
let node = null;
// The folder: {name, bytes, source: 'page' | 'url' | 'visitor', address}.
let files = [];
let wasm = null;
let paused = false;  // by the media session's pause
let startNotice = false;  // the notice says how to start the sound
let settled = null;  // called at the worklet's first word: started, refused or failed

async function loadFiles() {
  const [bytes, ...demos] = await Promise.all([
    fetch('hscplay.wasm').then((r) => r.arrayBuffer()),
    ...kDemos.map((n) => fetch(`demos/${n}`).then((r) => r.arrayBuffer())),
  ]);
  wasm = bytes;
  files = kDemos.map((name, i) => ({ name, bytes: demos[i], source: 'page' }));
}

// The program's names are the files' names in ASCII upper case.
const upper = (name) => name.replace(/[a-z]+/g, (s) => s.toUpperCase());
const fileNamed = (name) => files.find((f) => upper(f.name) === upper(name));

function onPlaying(name) {
  const file = name ? fileNamed(name) : null;
  state.playing = file ? file.name : name;
  saveButton.disabled = !state.playing;
  showInAddress(file);
  showMedia(state.playing, !paused);
}

function onMessage(d) {
  if (d.type === 'update') {
    // The lights first: the frame the screen's cells make shows them too.
    const now = d.key === true;
    if (d.lights !== undefined) {
      state.messages.lights++;
      state.lightLog.push(d.lights);
      if (state.lightLog.length > 256) state.lightLog.shift();
      showLights(d.lights, now && !d.screen);
    }
    if (d.screen) {
      if (!state.firstScreenMs) state.firstScreenMs = performance.now();
      state.screens++;
      state.messages.screen++;
      state.messages.cells += d.screen.cells.length / 4;
      screen.apply(d.screen.cells, d.screen.column, d.screen.line, d.screen.cursor, now);
      state.cursor = screen.cursor;
    }
    if (d.playing !== undefined) onPlaying(d.playing);
    state.messages.updates++;
  } else if (d.type === 'keyed') {
    state.keyed.push(d.pc);
    if (state.keyed.length > 64) state.keyed.shift();
    state.keyCount++;
  } else if (d.type === 'ended') {
    ended('The player has ended. Press a key or click to start it again.');
  } else if (d.type === 'refused') {
    state.refused = d.message;
    ended(d.message);
  } else if (d.type === 'error') {
    state.error = d.message;
    ended('The player stopped on an error: ' + d.message.split('\n')[0]);
  } else if (d.type === 'stats') {
    state.stats = d;
    if (state.onStats) state.onStats(d);
  }
  if (settled && ['started', 'refused', 'error', 'ended'].includes(d.type)) {
    settled();
    settled = null;
  }
}

// The player has ended: its lights go out (the keyboard's are the system's
// again) and the sound stops until the next key.
function ended(text) {
  state.ended = true;
  showLights(0);
  onPlaying('');
  say(text);
  if (context) context.suspend();
}

// The output stage as hscplay's HSC_RAW and HSC_VOLUME set it: ?raw plays
// the chip's own samples, ?volume=DB sets the volume (the worklet refuses
// what hscplay refuses).
function outputSettings() {
  const q = new URLSearchParams(location.search);
  return { raw: q.has('raw') && q.get('raw') !== '0', volume: q.get('volume') || '' };
}

// The command line: the file #NAME names, when the folder has it.
function startArgs() {
  const file = fileNamed(linkedName());
  return file ? [file.name] : [];
}

async function start() {
  await loadFiles();
  try {
    context = new AudioContext({ sampleRate: kRate, latencyHint: 'playback' });
  } catch (e) {
    // A browser that refuses the chip's rate gets the device's own rate;
    // the audio node then resamples (the machine clock still counts the
    // chip's samples).
    context = new AudioContext({ latencyHint: 'playback' });
  }
  await context.audioWorklet.addModule('hscplay-worklet.js');
  node = new AudioWorkletNode(context, 'hscplay', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    processorOptions: { wasm, files: files.slice(), args: startArgs(), output: outputSettings() },
  });
  const first = new Promise((ok) => (settled = ok));
  state.latency = { base: context.baseLatency, output: context.outputLatency };
  node.port.onmessage = (e) => onMessage(e.data);
  node.connect(context.destination);
  state.context = context;
  if (document.hidden) node.port.postMessage({ type: 'visible', visible: false });
  await first;
  if (context.state !== 'running' && !state.ended) {
    say('Click or press a key to start the sound (the browser starts it only then).');
    startNotice = true;
  }
  if (linkedAddress()) addAddress(linkedAddress());
}
const starting = start().catch((e) => {
  state.error = String(e);
  say(`This browser cannot run the player (${e.message || e}): it needs Web Audio with audio worklets, on a page served over https or from this computer.`);
  throw e;
});
state.ready = starting;

// The visitor's key or tap: the sound starts (the browser lets it only
// then), and goes on after a pause of the media session.
async function resume() {
  paused = false;
  await starting;
  if (state.refused) return;
  if (context.state !== 'running') {
    await context.resume();
    if (context.state === 'running' && startNotice) say('');
  }
}

function restart(args) {
  if (state.refused) return;
  state.ended = false;
  say('');
  node.port.postMessage({ type: 'restart', args, files: files.slice() });
  if (!paused) context.resume();
}

// One key press for the program; after its end, the program again.
function sendKey(bytes) {
  starting.then(() => {
    if (state.ended) return restart([]);
    node.port.postMessage({ type: 'key', bytes });
  });
}

// The mute and solo keys: the chip hears what the mixer leaves.
function mix(name) {
  if (!mixer.key(name)) return;
  mixer.show(mixLine);
  starting.then(() => node.port.postMessage({ type: 'units', units: mixer.units() }));
}

window.addEventListener('keydown', (e) => {
  if (e.isComposing || controlTakes(e)) return;
  const bytes = terminalBytes(e);
  if (!bytes) return;
  if (pageTakes(e)) e.preventDefault();
  resume();
  if (!e.ctrlKey && !e.altKey && !e.metaKey) mix(e.key);
  sendKey(bytes);
});

// A press of a mouse button, or the end of a touch, lets the sound start.
for (const type of ['pointerdown', 'pointerup'])
  window.addEventListener(type, () => {
    resume();
    starting.then(() => state.ended && restart([]));
  });

// Taps and clicks on the grid move the bar, or play the name under it.
canvas.addEventListener('click', (e) => {
  const cell = screen.cellAt(e.clientX, e.clientY);
  if (!cell || state.ended) return;
  for (const key of tapKeys(screen.video, cell.column, cell.line)) sendKey(keyBytes(key));
});

// The on-screen keys: a press sends the key at once (and keeps the focus
// where it was, so that the keyboard goes on working).
for (const button of document.querySelectorAll('#keys button')) {
  button.addEventListener('pointerdown', (e) => e.preventDefault());
  button.addEventListener('click', () => {
    resume();
    sendKey(keyBytes(button.dataset.key));
  });
}

document.addEventListener('visibilitychange', () => {
  screen.setVisible(!document.hidden);
  if (node) node.port.postMessage({ type: 'visible', visible: !document.hidden });
});

// --- Files: dropped on the page, chosen, or linked. The first new one is
// played as the terminal player plays a module named on its command line,
// in the folder of the demos and the files added before. ---

function acceptable(name) {
  return name !== '' && name !== '.' && name !== '..' && !name.includes('/') && !name.includes('\0');
}

function addToFolder(file) {
  files = files.filter((g) => g.name !== file.name);
  files.push(file);
}

async function addFiles(list) {
  await starting;
  const added = [];
  for (const f of list) {
    if (!acceptable(f.name)) continue;
    addToFolder({ name: f.name, bytes: await f.slice(0, kKeptBytes).arrayBuffer(), source: 'visitor' });
    added.push(f.name);
  }
  if (added.length) restart([added[0]]);
  return added;
}
state.addFiles = addFiles;

async function addAddress(address) {
  await starting;
  say(`Loading ${address}...`);
  try {
    const { name, bytes } = await fetchModule(address);
    if (!acceptable(name)) throw new Error(`Cannot load ${address}: its name cannot be a file's.`);
    addToFolder({ name, bytes, source: 'url', address });
    restart([name]);
  } catch (e) {
    state.linkError = e.message;
    say(e.message);
  }
}

window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => {
  e.preventDefault();
  resume();
  if (e.dataTransfer.files.length) addFiles(e.dataTransfer.files);
  else if (droppedAddress(e.dataTransfer)) addAddress(droppedAddress(e.dataTransfer));
});
// The picker gives the keys back once it is done (a file input keeps the
// focus, where Enter and Space would open it again).
picker.addEventListener('change', () => {
  picker.blur();
  resume();
  addFiles(picker.files).then(() => (picker.value = ''));
});
picker.addEventListener('cancel', () => picker.blur());

window.addEventListener('hashchange', () => {
  const file = fileNamed(linkedName());
  if (file && node) restart([file.name]);
});

// --- The media session and the download. ---

setUpMedia({
  play: () => {
    resume();
    showMedia(state.playing, true);
  },
  pause: () => {
    paused = true;
    if (context) context.suspend();
    showMedia(state.playing, false);
  },
  next: () => ['ArrowDown', 'Enter'].forEach((k) => sendKey(keyBytes(k))),
  previous: () => ['ArrowUp', 'Enter'].forEach((k) => sendKey(keyBytes(k))),
});

saveButton.addEventListener('click', async () => {
  const file = fileNamed(state.playing);
  if (!file) return;
  saveButton.disabled = true;
  const label = saveButton.textContent;
  try {
    const wav = await renderWav(file, outputSettings(), (f) => (saveButton.textContent = `Rendering ${Math.round(100 * f)} %`));
    saveBytes(wav, wavName(file.name));
  } catch (e) {
    say(`Cannot save ${file.name}: ${e.message}`);
  } finally {
    saveButton.textContent = label;
    saveButton.disabled = !state.playing;
  }
});

state.requestStats = () =>
  new Promise((resolve) => {
    state.onStats = (d) => {
      state.onStats = null;
      resolve(d);
    };
    node.port.postMessage({ type: 'stats' });
  });
