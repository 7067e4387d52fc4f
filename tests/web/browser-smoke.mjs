// The browser smoke test's driver: headless Chromium over its DevTools protocol (Node's own
// WebSocket, no packages). Loads the page from the given address:
//   1. PAGE?trace=1                    the menu shows; screenshot OUT/menu.png
//      and the preferences saved on the first launch are in IndexedDB
//   2. a tap on the first launch's tutorial offer: the tutorial draws its first ball, the sound
//      runs (the browser holds it back until a gesture); screenshot OUT/tutorial.png
// and fails on any console error or uncaught exception, on a timeout, or on a blank screenshot.
//
//   node --experimental-websocket browser-smoke.mjs CHROMIUM PAGE_URL OUT_DIR
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [chromium, pageUrl, outDir] = process.argv.slice(2);
if (!chromium || !pageUrl || !outDir) {
  console.error("usage: browser-smoke.mjs CHROMIUM PAGE_URL OUT_DIR");
  process.exit(2);
}

const profile = mkdtempSync(join(tmpdir(), "bingo-smoke-"));
const flags = [
  "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
  "--remote-debugging-port=0", "--window-size=450,800", "--autoplay-policy=no-user-gesture-required",
  "about:blank",
];
// Chromium refuses to start as root with its sandbox; a user keeps it.
if (process.getuid?.() === 0) flags.unshift("--no-sandbox");
const browser = spawn(chromium, flags, { stdio: ["ignore", "ignore", "pipe"] });
let browserLog = "";
browser.stderr.on("data", (d) => { browserLog += d; });

const errors = [];
let finished = false;
function finish(code, message) {
  if (finished) return;
  finished = true;
  if (message) console.error(message);
  browser.kill("SIGTERM");
  setTimeout(() => {
    rmSync(profile, { recursive: true, force: true });
    process.exit(code);
  }, 300);
}
// Bounded: the whole run stops by itself.
setTimeout(() => finish(1, "browser smoke: timed out\n" + browserLog.slice(-2000)), 150000);

async function debuggerAddress() {
  const file = join(profile, "DevToolsActivePort");
  for (let i = 0; i < 200; i++) {
    if (existsSync(file)) {
      const [port, path] = readFileSync(file, "utf8").split("\n");
      if (port && path) return `ws://127.0.0.1:${port}${path}`;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("Chromium did not start\n" + browserLog.slice(-2000));
}

// One page's session on the browser's connection.
class Session {
  constructor(ws) {
    this.ws = ws;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    ws.addEventListener("message", (e) => {
      const msg = JSON.parse(e.data);
      if (msg.id && this.pending.has(msg.id)) {
        const { resolve, reject } = this.pending.get(msg.id);
        this.pending.delete(msg.id);
        msg.error ? reject(new Error(JSON.stringify(msg.error))) : resolve(msg.result);
      } else if (msg.method) {
        for (const l of this.listeners) l(msg);
      }
    });
  }
  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ id, method, params, sessionId }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }
}

// How many distinct colours a screenshot shows (sampled on a grid), decoded by the browser
// itself: a blank or single-colour frame has one or two.
const countColours = `(async (url) => {
  const img = new Image();
  img.src = url;
  await img.decode();
  const c = document.createElement("canvas");
  c.width = img.width;
  c.height = img.height;
  const g = c.getContext("2d");
  g.drawImage(img, 0, 0);
  const px = g.getImageData(0, 0, c.width, c.height).data;
  const seen = new Set();
  for (let y = 0; y < c.height; y += 8)
    for (let x = 0; x < c.width; x += 8) {
      const i = (y * c.width + x) * 4;
      seen.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
    }
  return seen.size;
})`;

async function main() {
  const ws = new WebSocket(await debuggerAddress());
  await new Promise((resolve, reject) => {
    ws.addEventListener("open", resolve);
    ws.addEventListener("error", reject);
  });
  const cdp = new Session(ws);
  const { targetId } = await cdp.send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await cdp.send("Target.attachToTarget", { targetId, flatten: true });
  const call = (method, params) => cdp.send(method, params, sessionId);

  let traceWaiter = null;
  cdp.listeners.push((msg) => {
    if (msg.sessionId !== sessionId) return;
    if (msg.method === "Runtime.consoleAPICalled") {
      const text = msg.params.args.map((a) => a.value ?? a.description ?? "").join(" ");
      if (msg.params.type === "error") errors.push(text);
      if (traceWaiter && text.startsWith("{")) {
        try {
          const line = JSON.parse(text);
          if (traceWaiter.match(line)) traceWaiter.resolve(line);
        } catch { /* not a trace line */ }
      }
    } else if (msg.method === "Runtime.exceptionThrown") {
      errors.push(msg.params.exceptionDetails.exception?.description ?? msg.params.exceptionDetails.text);
    } else if (msg.method === "Log.entryAdded" && msg.params.entry.level === "error") {
      errors.push(`${msg.params.entry.text} ${msg.params.entry.url ?? ""}`);
    }
  });
  await call("Runtime.enable");
  await call("Log.enable");
  await call("Page.enable");
  await call("Emulation.setDeviceMetricsOverride", { width: 450, height: 800, deviceScaleFactor: 1, mobile: false });

  const waitTrace = (what, match, seconds) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${what} within ${seconds} s`)), seconds * 1000);
    traceWaiter = { match, resolve: (line) => { clearTimeout(timer); traceWaiter = null; resolve(line); } };
  });
  const shoot = async (name) => {
    const { data } = await call("Page.captureScreenshot", { format: "png" });
    const png = Buffer.from(data, "base64");
    writeFileSync(join(outDir, name), png);
    const { result } = await call("Runtime.evaluate", {
      expression: `${countColours}("data:image/png;base64,${data}")`, awaitPromise: true, returnByValue: true });
    if (!(result.value > 16)) throw new Error(`${name} is blank (${result.value} colours)`);
    console.log(`browser smoke: ${name} written (${result.value} colours)`);
  };
  const sep = pageUrl.includes("?") ? "&" : "?";

  let seen = waitTrace("menu", (l) => l.ev === "scene" && l.name === "Menu", 60);
  await call("Page.navigate", { url: `${pageUrl}${sep}trace=1` });
  await seen;
  await new Promise((r) => setTimeout(r, 1500)); // its entrance animation
  await shoot("menu.png");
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
    await new Promise((r) => setTimeout(r, 200));
    keys = (await call("Runtime.evaluate", { expression: stored, awaitPromise: true, returnByValue: true })).result.value;
  }
  if (!keys.some((k) => k.endsWith("/prefs.json")))
    throw new Error("the preferences did not reach IndexedDB; it holds: " + keys.join(", "));
  console.log(`browser smoke: IndexedDB holds ${keys.length} entries of /data, the preferences among them`);

  // A finger on "Let's go" of the first launch's offer (the design space is the 450x800 page):
  // the tutorial starts and draws its first ball.
  // The table's mode in the trace: 2 is the tutorial.
  let mode = null;
  seen = waitTrace("first ball of the tutorial", (l) => {
    if (l.ev === "table_start") mode = l.mode;
    return l.ev === "ball";
  }, 60);
  const point = [{ x: 310, y: 510 }];
  await call("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: point });
  await new Promise((r) => setTimeout(r, 80));
  await call("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await seen;
  if (mode !== 2) throw new Error(`the tap started a table of mode ${mode}, not the tutorial (2)`);
  // The browser holds sound back until a gesture: that tap must have started it.
  const audio = (await call("Runtime.evaluate", {
    expression: "Module.SDL2 && Module.SDL2.audioContext ? Module.SDL2.audioContext.state : 'none'",
    returnByValue: true })).result.value;
  if (audio !== "running") throw new Error(`the sound is ${audio} after the first tap`);
  await new Promise((r) => setTimeout(r, 700)); // the ball rolls in
  await shoot("tutorial.png");

  if (errors.length) throw new Error("console errors:\n  " + errors.join("\n  "));
  finish(0);
}

main().catch((e) => finish(1, `browser smoke: ${e.message}` + (errors.length ? "\nconsole errors:\n  " + errors.join("\n  ") : "")));
