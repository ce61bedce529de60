// The browser's media session: the file that plays as the title, and play,
// pause, next and previous from media keys, headsets and a phone's lock
// screen. Next and previous play the name after or before the light bar,
// as Down or Up and then Enter would.
const session = typeof navigator !== 'undefined' ? navigator.mediaSession : undefined;

export function setUpMedia({ play, pause, next, previous }) {
  if (!session) return;
  const actions = { play, pause, nexttrack: next, previoustrack: previous, stop: pause };
  for (const [action, handler] of Object.entries(actions)) {
    try {
      session.setActionHandler(action, () => handler());
    } catch {
      // An action this browser does not know.
    }
  }
}

// title: the file that plays ('' for none); playing: whether it is heard.
export function showMedia(title, playing) {
  if (!session) return;
  if (title && typeof MediaMetadata !== 'undefined') {
    if (!session.metadata || session.metadata.title !== title) session.metadata = new MediaMetadata({ title, artist: 'hscplay' });
  } else if (!title) {
    session.metadata = null;
  }
  session.playbackState = !title ? 'none' : playing ? 'playing' : 'paused';
}
