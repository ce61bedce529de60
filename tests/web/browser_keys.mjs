// The browser's own keys stay the browser's: pressed as a keyboard presses
// them (a headful browser on an X server of the test's own, keys sent by
// xdotool), F5 and Ctrl+R reload the page, Alt+Left goes back and Tab moves
// the focus; Ctrl+L, Ctrl+F, Ctrl+S, Ctrl+P and F11 are left to the browser
// (their key events are not cancelled). The keys the player and the page use
// (the cursor keys, Enter, Esc, D, the digits and S) are the page's.
// Skipped (exit 77) without Xvfb and xdotool.
import { execFileSync } from 'node:child_process';
import { canRunHeadful, check, realKey, until, withPage } from './lib.mjs';

if (!canRunHeadful()) {
  console.log('web: skipped: Xvfb and xdotool are needed (scripts/web.sh installs them)');
  process.exit(77);
}

// Notes in the page whether the next key's event (a modifier's own aside)
// was cancelled; the page's own listener runs first.
const watch = () => {
  window.marker = true;
  window.cancelled = null;
  const note = (e) => {
    if (['Shift', 'Control', 'Alt', 'Meta'].includes(e.key)) return;
    window.cancelled = e.defaultPrevented;
    window.removeEventListener('keydown', note);
  };
  window.addEventListener('keydown', note);
};

await withPage(async (page, { url, display }) => {
  const env = { ...process.env, DISPLAY: display };
  const win = execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'chromium'], { env }).toString().trim().split('\n').pop();
  execFileSync('xdotool', ['windowfocus', win, 'mousemove', '--window', win, '700', '20', 'click', '1'], { env });
  await until(page, () => window.hscplay.screens > 0);
  // The page's history: the same page before this one.
  await page.goto(url + '#before');
  await page.goto(url);
  await page.evaluate(() => window.hscplay.ready);

  const reloads = async (key) => {
    await page.evaluate(watch);
    realKey(display, key);
    await page.waitForTimeout(1500);
    await page.waitForFunction(() => window.hscplay && window.hscplay.ready, undefined, { timeout: 10000 });
    return page.evaluate(() => window.marker !== true);
  };
  for (const key of ['F5', 'ctrl+r']) check(await reloads(key), `${key} reloads the page`);

  await page.evaluate(watch);
  realKey(display, 'alt+Left');
  await page.waitForFunction(() => location.hash === '#before', undefined, { timeout: 5000 }).catch(() => {});
  check(await page.evaluate(() => location.hash) === '#before', 'Alt+Left goes back to the page before');
  await page.waitForFunction(() => window.hscplay && window.hscplay.ready, undefined, { timeout: 10000 });

  await page.evaluate(() => document.activeElement.blur());
  await page.evaluate(watch);
  realKey(display, 'Tab');
  await page.waitForTimeout(300);
  const focused = await page.evaluate(() => [window.cancelled, document.activeElement.tagName]);
  check(focused[0] === false && focused[1] !== 'BODY', `Tab moves the focus (to ${focused[1]}; cancelled: ${focused[0]})`);
  await page.evaluate(() => document.activeElement.blur());

  // These would open the browser's own bars and dialogs: the key event is
  // enough to show that the page leaves them alone.
  const cancelled = async (key) => {
    await page.evaluate(watch);
    await page.keyboard.press(key);
    await page.waitForTimeout(100);
    return page.evaluate(() => window.cancelled);
  };
  for (const key of ['Control+l', 'Control+f', 'Control+s', 'Control+p', 'F11', 'F5', 'Control+r', 'Alt+ArrowLeft', 'Tab'])
    check((await cancelled(key)) === false, `${key}: left to the browser`);
  await page.evaluate(() => document.activeElement.blur());
  for (const key of ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Enter', 'd', 'Shift+D', '1', '0', 's'])
    check((await cancelled(key)) === true, `${key}: the page's`);
}, { headful: true });
