// Headless Chromium driven over its DevTools protocol with Node's own WebSocket (no packages),
// for the browser tests: one page at a phone's 450x800, the game's trace lines read from its
// console, console errors and uncaught exceptions collected, screenshots checked for blankness.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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

// The mean absolute difference of two PNG images (data URLs), per channel over 0..1, with the
// second drawn at the first one's size: 0 for the same picture.
const meanDifference = `(async (a, b) => {
  const load = async (url) => { const img = new Image(); img.src = url; await img.decode(); return img; };
  const [ia, ib] = [await load(a), await load(b)];
  const pixels = (img) => {
    const c = document.createElement("canvas");
    c.width = ia.width;
    c.height = ia.height;
    const g = c.getContext("2d");
    g.imageSmoothingQuality = "high";
    g.drawImage(img, 0, 0, ia.width, ia.height);
    return g.getImageData(0, 0, ia.width, ia.height).data;
  };
  const [pa, pb] = [pixels(ia), pixels(ib)];
  let sum = 0;
  for (let i = 0; i < pa.length; i += 4)
    sum += Math.abs(pa[i] - pb[i]) + Math.abs(pa[i + 1] - pb[i + 1]) + Math.abs(pa[i + 2] - pb[i + 2]);
  return sum / (pa.length / 4 * 3 * 255);
})`;

// One DevTools connection: calls answered by id, events handed to the listeners.
class Connection {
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

// Runs `body(page)` against a fresh headless Chromium and exits the process with its outcome:
// 0 when it returns with no console error, 1 on a throw, an error or the time limit.
export function runInBrowser(chromium, name, seconds, body) {
  const profile = mkdtempSync(join(tmpdir(), "bingo-browser-"));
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
  const finish = (code, message) => {
    if (finished) return;
    finished = true;
    if (message) console.error(message);
    browser.kill("SIGTERM");
    setTimeout(() => {
      rmSync(profile, { recursive: true, force: true });
      process.exit(code);
    }, 300);
  };
  // Bounded: the whole run stops by itself.
  setTimeout(() => finish(1, `${name}: timed out\n` + browserLog.slice(-2000)), seconds * 1000);

  const debuggerAddress = async () => {
    const file = join(profile, "DevToolsActivePort");
    for (let i = 0; i < 200; i++) {
      if (existsSync(file)) {
        const [port, path] = readFileSync(file, "utf8").split("\n");
        if (port && path) return `ws://127.0.0.1:${port}${path}`;
      }
      await sleep(100);
    }
    throw new Error("Chromium did not start\n" + browserLog.slice(-2000));
  };

  const start = async () => {
    const ws = new WebSocket(await debuggerAddress());
    await new Promise((resolve, reject) => {
      ws.addEventListener("open", resolve);
      ws.addEventListener("error", reject);
    });
    const cdp = new Connection(ws);
    const { targetId } = await cdp.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await cdp.send("Target.attachToTarget", { targetId, flatten: true });
    const call = (method, params) => cdp.send(method, params, sessionId);

    const page = { call, errors, console: [], trace: [], waiters: [] };
    cdp.listeners.push((msg) => {
      if (msg.sessionId !== sessionId) return;
      if (msg.method === "Runtime.consoleAPICalled") {
        const text = msg.params.args.map((a) => a.value ?? a.description ?? "").join(" ");
        if (msg.params.type === "error") errors.push(text);
        page.console.push(text);
        if (!text.startsWith("{")) return;
        let line;
        try {
          line = JSON.parse(text);
        } catch {
          return; // not a trace line
        }
        page.trace.push(line);
        page.waiters = page.waiters.filter((w) => !(w.match(line) && (w.resolve(line), true)));
      } else if (msg.method === "Runtime.exceptionThrown") {
        errors.push(msg.params.exceptionDetails.exception?.description ?? msg.params.exceptionDetails.text);
      } else if (msg.method === "Log.entryAdded" && msg.params.entry.level === "error") {
        const entry = msg.params.entry;
        // The browser logs every 404 as an error; from the cloud's API it is an answer (no ad
        // for a unit, a player without a photo), not a fault of the page.
        const answered = entry.source === "network" && / 404 /.test(entry.text) &&
          /^\/(ads|v0)\//.test(new URL(entry.url ?? "http://x/").pathname);
        if (!answered) errors.push(`${entry.text} ${entry.url ?? ""}`);
      }
    });
    await call("Runtime.enable");
    await call("Log.enable");
    await call("Page.enable");
    await call("Emulation.setDeviceMetricsOverride", { width: 450, height: 800, deviceScaleFactor: 1, mobile: false });

    // The first trace line from now on that `match` accepts.
    page.waitTrace = (what, match, limit) => new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} within ${limit} s`)), limit * 1000);
      page.waiters.push({ match, resolve: (line) => { clearTimeout(timer); resolve(line); } });
    });
    page.evaluate = async (expression) =>
      (await call("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true })).result.value;
    page.navigate = (url) => call("Page.navigate", { url });
    // A screenshot in OUT/NAME that must show more than 16 colours.
    page.shoot = async (dir, file) => {
      const { data } = await call("Page.captureScreenshot", { format: "png" });
      writeFileSync(join(dir, file), Buffer.from(data, "base64"));
      const colours = await page.evaluate(`${countColours}("data:image/png;base64,${data}")`);
      if (!(colours > 16)) throw new Error(`${file} is blank (${colours} colours)`);
      console.log(`${name}: ${file} written (${colours} colours)`);
    };
    // How far two PNG files look apart (0 the same, 1 opposite).
    page.difference = (fileA, fileB) => {
      const url = (f) => `"data:image/png;base64,${readFileSync(f).toString("base64")}"`;
      return page.evaluate(`${meanDifference}(${url(fileA)}, ${url(fileB)})`);
    };
    // A finger on a point of the page, held for a moment.
    page.tap = async (x, y) => {
      await call("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
      await sleep(80);
      await call("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    };

    await body(page);
    if (errors.length) throw new Error("console errors:\n  " + errors.join("\n  "));
    finish(0);
  };
  start().catch((e) => finish(1, `${name}: ${e.message}` + (errors.length ? "\nconsole errors:\n  " + errors.join("\n  ") : "")));
}
