
// The audio worklet that runs the whole virtual PC (appended to the module's
// glue, which defines HscModule). Each render quantum first pulls that many
// samples from the machine clock (the OPL2 core at its own rate, the timer
// interrupt at exact sample positions), then lets the foreground program run
// until it waits again, when a key has come, its wait is over or, in a wait
// for the next interrupt, an interrupt was raised. Once the program has
// ended the machine stands still and the quanta are silence.
// The screen goes to the page as the cells that changed; keys and dropped
// files come from the page as messages.
//
// processorOptions: wasm (the module's bytes), files ([{name, bytes}] for the
// in-memory folder), args (the command line), render (a file name: play
// that module without the program, for comparing the sound), and output
// ({raw, volume}: what hscplay's HSC_RAW and HSC_VOLUME would hold; by
// default AC coupling on at 0 dB, as in the terminal).
//
// Messages from the page: {type: 'key', bytes}, {type: 'restart', args,
// files} (a fresh machine, as when the program is started anew), {type:
// 'visible', visible} (whether the page shows the screen), {type: 'units',
// units} (the chip's sum mask: what is heard, kept for every machine from
// then on), {type: 'stats'}.
// To the page, after each run of the program, what changed in one message:
// {type: 'update', screen: {cells (4 bytes a changed cell: index low, index
// high, character, attribute, in the order of change), column, line,
// cursor}, lights: flags, playing: the module that plays as the program
// names it ('' for none), key: true when a key made it}, each part only
// when it changed; {type: 'ended',
// code}, {type: 'refused', message} (hscplay's line for settings it
// refuses; the program does not start), {type: 'stats', ...}, {type:
// 'error', message}; {type: 'started'} once the program waits for its first
// key.

if (typeof globalThis.performance === 'undefined') {
  // Not every worklet scope has a performance clock; the time of day in
  // milliseconds stands in for it (the machine's own clock only needs it to
  // move forward).
  globalThis.performance = { now: () => Date.now() };
}

const kFolder = '/music';
const kContextRate = 49716;         // the page's context: one frame per chip sample
const kChipRate = 3579545 / 72;     // the chip's own rate
const kQuantumLimit = 4096;
const kTextRoom = 1024;  // bytes for a name or a message handed to or from the module

class HscProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.compiled = new WebAssembly.Module(o.wasm);
    this.port.onmessage = (e) => this.message(e.data);
    this.late = 0;
    this.quanta = 0;
    this.longest = 0;
    this.busy = 0;
    this.peak = 0;
    this.output = o.output || {};
    this.units = o.units === undefined ? -1 : o.units;  // the chip's sum mask; -1: as it starts
    this.start(o.args || [], o.files || [], o.render || '');
  }

  start(args, files, render) {
    const processor = this;
    this.m = null;
    this.wake = null;
    this.deadline = 0;
    this.untilInterrupt = false;
    this.ended = false;
    this.playing = '';
    this.update = null;
    const m = {
      noInitialRun: true,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      instantiateWasm(imports, done) {
        const instance = new WebAssembly.Instance(processor.compiled, imports);
        done(instance, processor.compiled);
        return instance.exports;
      },
      hsc: {
        present(cells, column, line, cursor) {
          const u = processor.outbox();
          const before = u.screen ? u.screen.cells : new Uint8Array(0);
          const joined = new Uint8Array(before.length + cells.length);
          joined.set(before);
          joined.set(cells, before.length);
          u.screen = { cells: joined, column, line, cursor };
        },
        lights(flags) {
          processor.outbox().lights = flags;
        },
        park(timeoutMs, untilInterrupt, wakeUp) {
          processor.wake = wakeUp;
          processor.untilInterrupt = untilInterrupt;
          processor.deadline = timeoutMs < 0 ? Infinity : performance.now() + timeoutMs;
        },
      },
    };
    HscModule(m);
    m.FS.mkdir(kFolder);
    for (const f of files) m.FS.writeFile(kFolder + '/' + f.name, new Uint8Array(f.bytes));
    m.FS.chdir(kFolder);
    this.m = m;
    this.buffer = m._malloc(kQuantumLimit * 2);
    this.text = m._malloc(kTextRoom);
    if (this.units >= 0) m._hsc_web_set_units(this.units);
    const refusal = this.setOutput();
    if (refusal) {
      this.ended = true;
      this.port.postMessage({ type: 'refused', message: refusal });
    } else if (render) {
      const playing = m._hsc_web_play(this.string(render));
      this.port.postMessage({ type: 'render', playing: playing === 1 });
    } else {
      this.guard(() => m.callMain(args));
      // A program that ended before it ever waited for a key.
      if (!this.wake && !this.ended) {
        this.ended = true;
        this.port.postMessage({ type: 'ended', code: 0 });
      }
      this.notePlaying();
      this.flush();
      if (!this.ended) this.port.postMessage({ type: 'started' });
    }
  }

  // The text in the module's scratch room, with its end.
  string(text) {
    this.m.stringToUTF8(text, this.text, kTextRoom);
    return this.text;
  }

  // The output stage from processorOptions.output; hscplay's line when it
  // refuses them, else ''.
  setOutput() {
    const m = this.m;
    const raw = this.output.raw ? '1' : '0';
    const volume = this.output.volume === undefined || this.output.volume === null ? '' : String(this.output.volume);
    const rawAt = m._malloc(kTextRoom), volumeAt = m._malloc(kTextRoom);
    m.stringToUTF8(raw, rawAt, kTextRoom);
    m.stringToUTF8(volume, volumeAt, kTextRoom);
    const ok = m._hsc_web_output(rawAt, volumeAt, this.text, kTextRoom);
    m._free(rawAt);
    m._free(volumeAt);
    return ok ? '' : m.UTF8ToString(this.text);
  }

  // Tells the page when the module that plays changes.
  notePlaying() {
    if (this.ended) return;
    const n = this.m._hsc_web_playing_name(this.text, kTextRoom);
    const name = n < 0 ? '' : this.m.UTF8ToString(this.text);
    if (name === this.playing) return;
    this.playing = name;
    this.outbox().playing = name;
  }

  // What goes to the page after the program's run: one message for all of
  // it (the screen's changed cells, the lights, what plays), so that the
  // page draws once.
  outbox() {
    if (!this.update) this.update = { type: 'update' };
    return this.update;
  }

  flush() {
    const u = this.update;
    if (!u) return;
    this.update = null;
    this.port.postMessage(u, u.screen ? [u.screen.cells.buffer] : []);
  }

  // Runs the program until it parks; notes its end.
  guard(run) {
    try {
      run();
      this.flush();
    } catch (e) {
      this.flush();
      if (e && e.name === 'ExitStatus') {
        this.ended = true;
        this.wake = null;
        this.port.postMessage({ type: 'ended', code: e.status });
      } else {
        this.ended = true;
        this.wake = null;
        this.port.postMessage({ type: 'error', message: String(e && e.stack ? e.stack : e) });
      }
    }
    // callMain reports a park of main as its end: only a thrown exit counts.
  }

  message(d) {
    if (!this.m) return;
    if (d.type === 'key') {
      const bytes = new Uint8Array(d.bytes);
      const room = 16;
      const at = this.m._malloc(bytes.length + room);
      this.m.HEAPU8.set(bytes, at);
      const count = this.m._hsc_web_key(at, bytes.length, at + bytes.length, room);
      this.keyed = true;
      const pc = Array.from(this.m.HEAPU8.subarray(at + bytes.length, at + bytes.length + Math.min(count, room)));
      this.m._free(at);
      this.port.postMessage({ type: 'keyed', pc });
    } else if (d.type === 'restart') {
      this.start(d.args || [], d.files || [], '');
    } else if (d.type === 'units') {
      this.units = d.units;
      this.m._hsc_web_set_units(d.units);
    } else if (d.type === 'visible') {
      if (!this.ended) this.m._hsc_web_visible(d.visible ? 1 : 0);
      this.flush();
    } else if (d.type === 'stats') {
      this.port.postMessage({
        type: 'stats',
        samples: this.m._hsc_web_samples_run(),
        ticks: this.m._hsc_web_ticks_raised(),
        playing: this.m._hsc_web_playing(),
        quanta: this.quanta,
        late: this.late,
        longest: this.longest,
        busy: this.busy,
        frame: currentFrame,
        peak: this.peak,
        units: this.m._hsc_web_units(),
      });
      this.peak = 0;  // the loudest sample since the last request
    }
  }

  // n samples of the chip as the quantum, one for one.
  direct(out, n) {
    const m = this.m;
    m._hsc_web_run(this.buffer, n);
    const samples = m.HEAP16.subarray(this.buffer >> 1, (this.buffer >> 1) + n);
    let peak = this.peak;
    for (let i = 0; i < n; ++i) {
      out[i] = samples[i] / 32768;
      if (samples[i] > peak) peak = samples[i];
      else if (-samples[i] > peak) peak = -samples[i];
    }
    this.peak = peak;
  }

  // Where the browser runs the context at a rate of its own: the chip's
  // samples, interpolated linearly at the context's rate. pending holds the
  // chip samples not yet passed; position is the next output frame's place
  // among them.
  resample(out, n) {
    const m = this.m;
    const step = kChipRate / sampleRate;
    if (!this.pending) {
      this.pending = new Float32Array(Math.ceil(kQuantumLimit * step) + kQuantumLimit + 4);
      this.count = 0;
      this.position = 0;
    }
    const need = Math.floor(this.position + (n - 1) * step) + 2;
    while (this.count < need) {
      const take = Math.min(kQuantumLimit, need - this.count);
      m._hsc_web_run(this.buffer, take);
      const samples = m.HEAP16.subarray(this.buffer >> 1, (this.buffer >> 1) + take);
      for (let i = 0; i < take; ++i) {
        this.pending[this.count + i] = samples[i] / 32768;
        const a = Math.abs(samples[i]);
        if (a > this.peak) this.peak = a;
      }
      this.count += take;
    }
    for (let i = 0; i < n; ++i) {
      const p = this.position + i * step;
      const k = Math.floor(p);
      const f = p - k;
      out[i] = this.pending[k] * (1 - f) + this.pending[k + 1] * f;
    }
    this.position += n * step;
    const used = Math.floor(this.position);
    this.pending.copyWithin(0, used, this.count);
    this.count -= used;
    this.position -= used;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const m = this.m;
    if (!m || !out) return true;
    // An ended program's machine stands still (the page suspends the context
    // too): the quantum stays silent.
    if (this.ended) return true;
    const began = performance.now();
    const n = Math.min(out.length, kQuantumLimit);
    if (sampleRate === kContextRate) this.direct(out, n);
    else this.resample(out, n);
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    if (this.wake && (m._hsc_web_wake_due(this.untilInterrupt ? 1 : 0) || performance.now() >= this.deadline)) {
      const wakeUp = this.wake;
      this.wake = null;
      const keyed = this.keyed;
      this.keyed = false;
      this.guard(() => wakeUp(0));
      this.notePlaying();
      if (keyed && this.update) this.update.key = true;
      this.flush();
    }
    // A quantum whose work took longer than the quantum lasts could not be
    // delivered in time.
    const took = performance.now() - began;
    const lasts = (1000 * n) / sampleRate;
    this.quanta++;
    this.busy += took;
    if (took > this.longest) this.longest = took;
    if (took > lasts) this.late++;
    return true;
  }
}

registerProcessor('hscplay', HscProcessor);
