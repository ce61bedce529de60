// Sound: each demo rendered for 20 s through the worklet in an
// OfflineAudioContext at the chip's rate is, sample for sample, what
// hsctool render writes for the same module and span (hash and count of the
// 16-bit samples): through the output stage as both play by default (the
// card's AC coupling), and raw (the chip's own samples). Also prints both
// render speeds.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { check, nativeBuild, webBuild, withPage } from './lib.mjs';

const kSeconds = 20;
const kFrames = Math.round((kSeconds * 3579545) / 72);  // as hsctool counts the span
const demos = readdirSync(join(webBuild, 'site', 'demos')).filter((n) => n.endsWith('.hsc')).sort();
const hsctool = join(nativeBuild, 'hsctool');

function nativeRender(name, raw) {
  const out = join(webBuild, `test-artifacts/${name}.wav`);
  const args = ['render', join(webBuild, 'site', 'demos', name), '-o', out, '--seconds', String(kSeconds)];
  if (raw) args.push('--raw');
  const t0 = process.hrtime.bigint();
  execFileSync(hsctool, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  const wav = readFileSync(out);
  rmSync(out);
  // The samples are the data chunk of the RIFF file.
  let at = 12;
  while (at + 8 <= wav.length && wav.toString('latin1', at, at + 4) !== 'data') at += 8 + wav.readUInt32LE(at + 4);
  const data = wav.subarray(at + 8, at + 8 + wav.readUInt32LE(at + 4));
  return { hash: createHash('sha256').update(data).digest('hex'), samples: data.length / 2, seconds };
}

await withPage(async (page) => {
  check(demos.length === 4, `the four demos are in the page (${demos.join(' ')})`);
  for (const name of demos) {
    for (const raw of [false, true]) {
      const web = await page.evaluate(async ({ name, frames, raw }) => {
        const wasm = await (await fetch('hscplay.wasm')).arrayBuffer();
        const bytes = await (await fetch(`demos/${name}`)).arrayBuffer();
        const ctx = new OfflineAudioContext(1, frames, 49716);
        await ctx.audioWorklet.addModule('hscplay-worklet.js');
        const node = new AudioWorkletNode(ctx, 'hscplay', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
          processorOptions: { wasm, files: [{ name, bytes }], render: name, output: { raw } },
        });
        let playing = null;
        node.port.onmessage = (e) => { if (e.data.type === 'render') playing = e.data.playing; };
        node.connect(ctx.destination);
        const t0 = performance.now();
        const buffer = await ctx.startRendering();
        const seconds = (performance.now() - t0) / 1000;
        const f = buffer.getChannelData(0);
        const pcm = new Int16Array(f.length);
        let whole = true;
        for (let i = 0; i < f.length; ++i) {
          const s = f[i] * 32768;
          if (s !== Math.round(s) || s < -32768 || s > 32767) whole = false;
          pcm[i] = s;
        }
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', pcm.buffer));
        const hash = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
        let peak = 0;
        for (const s of pcm) peak = Math.max(peak, Math.abs(s));
        return { hash, samples: pcm.length, whole, seconds, playing, peak, rate: buffer.sampleRate };
      }, { name, frames: kFrames, raw });
      const native = nativeRender(name, raw);
      const how = raw ? 'raw' : 'AC-coupled';
      check(web.playing === true && web.peak > 1000, `${name} ${how}: the worklet plays it (peak ${web.peak})`);
      check(web.whole && web.rate === 49716, `${name} ${how}: every sample a whole 16-bit value at ${web.rate} Hz`);
      check(web.samples === native.samples && web.samples === kFrames,
            `${name} ${how}: ${web.samples} samples in the browser, ${native.samples} from hsctool`);
      check(web.hash === native.hash,
            `${name} ${how}: sha256 ${web.hash} (browser) = ${native.hash} (hsctool render${raw ? ' --raw' : ''})`);
      console.log(`speed: ${name} ${how} ${(kSeconds / web.seconds).toFixed(0)}x real time in the worklet, ` +
                  `${(kSeconds / native.seconds).toFixed(0)}x in hsctool (whole process)`);
    }
  }

  // A context at a rate of the browser's own (where the chip's is refused):
  // the worklet interpolates, and the machine clock still runs at the chip's
  // rate: 2 s at 48,000 Hz take 2 s of the chip's samples.
  const other = await page.evaluate(async () => {
    const wasm = await (await fetch('hscplay.wasm')).arrayBuffer();
    const bytes = await (await fetch('demos/drive.hsc')).arrayBuffer();
    const ctx = new OfflineAudioContext(1, 96000, 48000);
    await ctx.audioWorklet.addModule('hscplay-worklet.js');
    const node = new AudioWorkletNode(ctx, 'hscplay', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { wasm, files: [{ name: 'drive.hsc', bytes }], render: 'drive.hsc' },
    });
    node.connect(ctx.destination);
    const buffer = await ctx.startRendering();
    const stats = await new Promise((resolve) => {
      node.port.onmessage = (e) => e.data.type === 'stats' && resolve(e.data);
      node.port.postMessage({ type: 'stats' });
    });
    let peak = 0;
    for (const s of buffer.getChannelData(0)) peak = Math.max(peak, Math.abs(s));
    return { frames: buffer.length, samples: stats.samples, peak };
  });
  const expected = (2 * 3579545) / 72;
  check(other.frames === 96000 && Math.abs(other.samples - expected) <= 130 && other.peak > 0.03,
        `at 48,000 Hz: ${other.frames} frames from ${other.samples} chip samples (${expected.toFixed(0)} in 2 s), peak ${other.peak.toFixed(3)}`);
});
