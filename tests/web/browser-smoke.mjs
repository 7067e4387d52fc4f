// The browser smoke test's driver (headless Chromium through cdp.mjs). Loads the page from the
// given address:
//   1. PAGE?trace=1                    the menu shows; screenshot OUT/menu.png, which must look
//      like the desktop's menu at the same moment (DESKTOP_MENU, when given), and the preferences
//      saved on the first launch are in IndexedDB
//   2. a tap on the first launch's tutorial offer: the tutorial draws its first ball, the sound
//      runs (the browser holds it back until a gesture); screenshot OUT/tutorial.png
//   3. the account the page signed in with is in IndexedDB, and a reload signs in as the same
//      player
// and fails on any console error or uncaught exception, on a timeout, or on a blank screenshot.
//
//   node --experimental-websocket browser-smoke.mjs CHROMIUM PAGE_URL OUT_DIR [DESKTOP_MENU]
import { join } from "node:path";
import { runInBrowser, sleep } from "./cdp.mjs";

const [chromium, pageUrl, outDir, desktopMenu] = process.argv.slice(2);
if (!chromium || !pageUrl || !outDir) {
  console.error("usage: browser-smoke.mjs CHROMIUM PAGE_URL OUT_DIR");
  process.exit(2);
}

runInBrowser(chromium, "browser smoke", 150, async (page) => {
  const sep = pageUrl.includes("?") ? "&" : "?";
  let seen = page.waitTrace("menu", (l) => l.ev === "scene" && l.name === "Menu", 60);
  await page.navigate(`${pageUrl}${sep}trace=1`);
  await seen;
  await sleep(1500); // its entrance animation
  await page.shoot(outDir, "menu.png");
  if (desktopMenu) {
    // The same first-launch menu drawn by the desktop build differs by about 1 % (anti-aliasing,
    // a word wrapped elsewhere); another screen differs by 15 % or more.
    const difference = await page.difference(join(outDir, "menu.png"), desktopMenu);
    console.log(`browser smoke: the menu differs from the desktop's by ${(difference * 100).toFixed(2)} %`);
    if (!(difference < 0.04)) throw new Error(`the menu does not look like the desktop's (${(difference * 100).toFixed(1)} % apart)`);
  }
  // The first launch saves the preferences: they must have reached the browser's storage.
  const stored = `new Promise((resolve) => {
    const open = indexedDB.open("/data");
    open.onerror = () => resolve([]);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains("FILE_DATA")) return resolve([]);
      const keys = db.transaction("FILE_DATA").objectStore("FILE_DATA").getAllKeys();
      keys.onsuccess = () => resolve(keys.result.map(String));
      keys.onerror = () => resolve([]);
    };
  })`;
  let keys = [];
  for (let i = 0; i < 50 && !keys.some((k) => k.endsWith("/prefs.json")); i++) {
    await sleep(200);
    keys = await page.evaluate(stored);
  }
  if (!keys.some((k) => k.endsWith("/prefs.json")))
    throw new Error("the preferences did not reach IndexedDB; it holds: " + keys.join(", "));
  console.log(`browser smoke: IndexedDB holds ${keys.length} entries of /data, the preferences among them`);

  // A finger on "Let's go" of the first launch's offer (the design space is the 450x800 page):
  // the tutorial starts and draws its first ball.
  // The table's mode in the trace: 2 is the tutorial.
  let mode = null;
  seen = page.waitTrace("first ball of the tutorial", (l) => {
    if (l.ev === "table_start") mode = l.mode;
    return l.ev === "ball";
  }, 60);
  await page.tap(310, 510);
  await seen;
  if (mode !== 2) throw new Error(`the tap started a table of mode ${mode}, not the tutorial (2)`);
  // The browser holds sound back until a gesture: that tap must have started it.
  const audio = await page.evaluate(
    "Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none'");
  if (audio !== "running") throw new Error(`the sound is ${audio} after the first tap`);
  await sleep(700); // the ball rolls in
  await page.shoot(outDir, "tutorial.png");

  // The player's account lives in IndexedDB too: the next visit is the same player.
  const first = page.trace.find((l) => l.ev === "signed_in");
  if (!first) throw new Error("the page never signed in to its cloud");
  for (let i = 0; i < 50 && !keys.some((k) => k.endsWith("/cloud/account.json")); i++) {
    await sleep(200);
    keys = await page.evaluate(stored);
  }
  if (!keys.some((k) => k.endsWith("/cloud/account.json")))
    throw new Error("the account did not reach IndexedDB; it holds: " + keys.join(", "));
  seen = page.waitTrace("a sign-in after the reload", (l) => l.ev === "signed_in", 60);
  await page.call("Page.reload");
  const again = await seen;
  if (again.uid !== first.uid) throw new Error(`the reloaded page signed in as ${again.uid}, not ${first.uid}`);
  console.log(`browser smoke: the reloaded page is the same player (${again.uid})`);
});
