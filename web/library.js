// What the WebAssembly module asks of the worklet that runs it
// (web/worklet.js sets Module.hsc to an object with these handlers).
mergeInto(LibraryManager.library, {
  web_present: function (cells, count, column, line, visible) {
    Module.hsc.present(HEAPU8.subarray(cells, cells + 4 * count), column, line, visible !== 0);
  },
  web_lights: function (flags) {
    Module.hsc.lights(flags);
  },
  // Parks the program: its stack unwinds and the worklet's call returns; the
  // worklet calls Module.hsc.wake() when a key has come, the time is up or,
  // with untilInterrupt, an interrupt has been raised.
  web_wait_key__deps: ['$Asyncify'],
  web_wait_key: function (timeoutMs, untilInterrupt) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.hsc.park(timeoutMs, untilInterrupt !== 0, wakeUp);
    });
  },
});
