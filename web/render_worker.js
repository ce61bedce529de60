
// The worker behind "save as WAV" (appended to the renderer's glue, which
// defines HscRender): renders a module as hsctool render does by default
// (web/render.cpp) and writes the 16-bit mono WAV file that hsctool render
// writes, byte for byte.
//
// Message in: {bytes (the module), raw, volume}. Out: {type: 'progress',
// done, most} now and then, {type: 'done', wav (an ArrayBuffer)} or {type:
// 'error', message}.

const kNativeFileRate = 49716;  // 3,579,545 / 72 Hz as a WAV header states it, rounded
const kBlock = 4096;

// The 44-byte header of a RIFF WAV file of 16-bit mono PCM.
function wavHeader(samples) {
  const data = 2 * samples;
  const h = new DataView(new ArrayBuffer(44));
  const tag = (at, text) => [...text].forEach((c, i) => h.setUint8(at + i, c.charCodeAt(0)));
  tag(0, 'RIFF');
  h.setUint32(4, 36 + data, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  h.setUint32(16, 16, true);
  h.setUint16(20, 1, true);  // PCM
  h.setUint16(22, 1, true);  // one channel
  h.setUint32(24, kNativeFileRate, true);
  h.setUint32(28, 2 * kNativeFileRate, true);
  h.setUint16(32, 2, true);
  h.setUint16(34, 16, true);
  tag(36, 'data');
  h.setUint32(40, data, true);
  return h.buffer;
}

onmessage = async (e) => {
  try {
    const { bytes, raw, volume } = e.data;
    const wasm = await (await fetch('hscplay-render.wasm')).arrayBuffer();
    const m = await HscRender({ wasmBinary: wasm });
    const module = new Uint8Array(bytes);
    const at = m._malloc(Math.max(1, module.length));
    m.HEAPU8.set(module, at);
    const most = m._hsc_render_begin(at, module.length, raw ? 1 : 0, Number(volume) || 0);
    m._free(at);
    const block = m._malloc(2 * kBlock);
    const pieces = [];
    let done = 0, reported = 0;
    for (let n; (n = m._hsc_render_run(block, kBlock)) > 0; done += n) {
      pieces.push(m.HEAPU8.slice(block, block + 2 * n));
      if (done - reported >= 50 * kNativeFileRate) {
        postMessage({ type: 'progress', done, most });
        reported = done;
      }
    }
    const wav = await new Blob([wavHeader(done), ...pieces]).arrayBuffer();
    postMessage({ type: 'done', wav }, [wav]);
  } catch (err) {
    postMessage({ type: 'error', message: String(err && err.message ? err.message : err) });
  }
};
