// Runs before the game's main(): the player's data folder (/data) lives in IndexedDB. It is
// restored before main starts, and written back after every save (Module.bingoFlush, called by
// the game's file writes); a flush asked for while one runs follows it, so none is lost.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir("/data");
  FS.mount(IDBFS, {}, "/data");
  addRunDependency("bingo-data");
  FS.syncfs(true, function (err) {
    if (err) console.warn("bingo: the saved data could not be read from the browser's storage:", err);
    removeRunDependency("bingo-data");
  });
});

(function () {
  let running = false;
  let again = false;
  function flush() {
    if (running) {
      again = true;
      return;
    }
    running = true;
    FS.syncfs(false, function (err) {
      running = false;
      if (err) console.warn("bingo: the data could not be written to the browser's storage:", err);
      if (again) {
        again = false;
        flush();
      }
    });
  }
  Module.bingoFlush = flush;
})();

// The browser lets sound start only inside a user gesture. SDL resumes its audio on touchstart,
// which does not count as one, so a phone's first tap would leave the game silent: every
// gesture that counts (the end of a tap, a click, a key) resumes it too, until it runs.
(function () {
  const events = ["touchend", "pointerup", "mouseup", "keydown"];
  function resume() {
    const ctx = Module.SDL2 && Module.SDL2.audioContext;
    if (!ctx) return;
    if (ctx.state === "suspended") ctx.resume();
    if (ctx.state === "running") events.forEach((e) => document.removeEventListener(e, resume, true));
  }
  events.forEach((e) => document.addEventListener(e, resume, true));
})();
