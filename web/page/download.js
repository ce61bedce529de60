// "Save as WAV": the module that plays, rendered in a worker as hsctool
// render renders it by default (one pass through the loop, the fade and the
// release tail, the chip's own rate, the page's ?raw and ?volume), saved as
// NAME.wav. FLAC is not offered: the page has no FLAC encoder.

// Renders file ({name, bytes}) with the output settings; resolves to the
// WAV file's bytes. progress(fraction) is told how far it has got.
export function renderWav(file, output, progress = () => {}) {
  return new Promise((resolve, reject) => {
    const worker = new Worker('hscplay-render.js');
    worker.onmessage = (e) => {
      const d = e.data;
      if (d.type === 'progress') {
        progress(Math.min(1, d.done / d.most));
        return;
      }
      worker.terminate();
      if (d.type === 'done') resolve(d.wav);
      else reject(new Error(d.message));
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || 'the render worker failed'));
    };
    worker.postMessage({ bytes: file.bytes.slice(0), raw: output.raw, volume: output.volume });
  });
}

// The file's name with .wav for its extension.
export function wavName(name) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '.wav';
}

// Hands the bytes to the browser as a download.
export function saveBytes(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
