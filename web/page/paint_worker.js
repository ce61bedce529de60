// The worker that draws the player's screen on the canvas the page hands it
// (painter.js): {type: 'canvas', canvas}, then the painter's messages; a
// {type: 'stats'} is answered with what it has drawn.
import { Painter } from './painter.js';

let painter = null;
onmessage = (e) => {
  const d = e.data;
  if (d.type === 'canvas') painter = new Painter(d.canvas);
  else if (painter) {
    const answer = painter.message(d);
    if (answer) postMessage(answer);
  }
};
