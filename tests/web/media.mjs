// The media session: the file that plays is the title, and the actions that
// media keys and a phone's lock screen send (caught here where the page hands
// them to the browser) pause, play, and play the next and the previous name.
import { check, until, withPage } from './lib.mjs';

// Keeps the page's action handlers where the test can call them.
const recordHandlers = () => {
  window.mediaActions = {};
  const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
  navigator.mediaSession.setActionHandler = (action, handler) => {
    window.mediaActions[action] = handler;
    set(action, handler);
  };
};
const session = (page) => page.evaluate(() => ({
  title: navigator.mediaSession.metadata ? navigator.mediaSession.metadata.title : null,
  state: navigator.mediaSession.playbackState,
  context: window.hscplay.context.state,
}));
const act = (page, action) => page.evaluate((a) => window.mediaActions[a]({ action: a }), action);

await withPage(async (page) => {
  const actions = await page.evaluate(() => Object.keys(window.mediaActions).sort().join(' '));
  check(['nexttrack', 'pause', 'play', 'previoustrack'].every((a) => actions.includes(a)), `actions handled: ${actions}`);
  await page.mouse.click(5, 5);
  await until(page, () => window.hscplay.screens > 0);
  await page.keyboard.press('Enter');
  await until(page, () => window.hscplay.playing === 'drive.hsc');
  let s = await session(page);
  check(s.title === 'drive.hsc' && s.state === 'playing', `playing: title "${s.title}", state ${s.state}`);

  await act(page, 'pause');
  await until(page, () => window.hscplay.context.state === 'suspended');
  const a = await page.evaluate(() => window.hscplay.requestStats());
  await page.waitForTimeout(500);
  const b = await page.evaluate(() => window.hscplay.requestStats());
  s = await session(page);
  check(s.state === 'paused' && a.samples === b.samples, `pause: state ${s.state}, samples ${a.samples} -> ${b.samples}`);
  await act(page, 'play');
  await until(page, () => window.hscplay.context.state === 'running');
  s = await session(page);
  check(s.state === 'playing', `play: state ${s.state}, context ${s.context}`);

  await act(page, 'nexttrack');
  await until(page, () => window.hscplay.playing === 'horizon.hsc');
  s = await session(page);
  check(s.title === 'horizon.hsc', `next: HORIZON.HSC plays, title "${s.title}"`);
  await act(page, 'previoustrack');
  await until(page, () => window.hscplay.playing === 'drive.hsc');
  s = await session(page);
  check(s.title === 'drive.hsc', `previous: DRIVE.HSC plays, title "${s.title}"`);
  await page.keyboard.press('Escape');
  await until(page, () => window.hscplay.ended);
  s = await session(page);
  check(s.title === null && s.state === 'none', `after the end: no title (${s.title}), state ${s.state}`);
}, { init: recordHandlers });
