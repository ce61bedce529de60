// Links to what plays: #NAME in the page's address plays that file of the
// folder (a demo); ?url=ADDRESS (or a link dropped on the page) fetches a
// module from an address the browser may fetch from this page and plays it.
// While a module plays the address says which, so that it can be shared:
// #NAME for a file of the page's own, ?url=ADDRESS for a fetched one, and
// neither for a file dropped or chosen from this computer.

// A file is kept up to one byte more than a module can have: the player
// refuses it all the same, and a huge file is not copied about whole.
export const kKeptBytes = 65536;

// The file name the address asks to play, or ''.
export function linkedName() {
  try {
    return decodeURIComponent(location.hash.slice(1));
  } catch {
    return '';
  }
}

// The module address of ?url=, or ''.
export function linkedAddress() {
  return new URLSearchParams(location.search).get('url') || '';
}

// A name for the folder from an address: its last path segment.
function nameOf(address) {
  const segment = decodeURIComponent(new URL(address, location.href).pathname.split('/').pop() || '');
  return segment && segment !== '.' && segment !== '..' ? segment : 'module.hsc';
}

// Fetches the module at address: {name, bytes}, or an Error whose message is
// one line saying why not.
export async function fetchModule(address) {
  let url;
  try {
    url = new URL(address, location.href);
  } catch {
    throw new Error(`Cannot load "${address}": it is no address.`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:')
    throw new Error(`Cannot load ${url.href}: only http and https addresses can be fetched.`);
  let response;
  try {
    response = await fetch(url.href);
  } catch {
    throw new Error(`Cannot load ${url.href}: the server cannot be reached, or it does not let this page fetch from it (CORS).`);
  }
  if (!response.ok) throw new Error(`Cannot load ${url.href}: the server answered ${response.status} ${response.statusText}.`.replace(' .', '.'));
  const bytes = await response.arrayBuffer();
  return { name: nameOf(response.url || url.href), bytes: bytes.slice(0, kKeptBytes) };
}

// The address of a link dropped on the page, or ''.
export function droppedAddress(dataTransfer) {
  const list = dataTransfer.getData('text/uri-list') || dataTransfer.getData('text/plain') || '';
  const first = list.split(/\r?\n/).find((l) => l.trim() && !l.startsWith('#'));
  return first ? first.trim() : '';
}

// Puts what plays into the address: a file of the page (#NAME), one fetched
// (?url=ADDRESS), or one of the visitor's own (neither).
export function showInAddress(file) {
  const u = new URL(location.href);
  u.hash = '';
  u.searchParams.delete('url');
  if (file && file.source === 'page') u.hash = encodeURIComponent(file.name);
  else if (file && file.source === 'url') u.searchParams.set('url', file.address);
  if (u.href !== location.href) history.replaceState(null, '', u.href);
}
