// The browser room test's driver (headless Chromium through cdp.mjs): a friend without the game
// answers an invitation.
//   1. INVITE_URL (/invite?game=CODE): the page offers "Play in the browser" for that room
//   2. that link, with trace=1&autoplay=join: the page joins the room once its menu is up and
//      plays it by itself; screenshots OUT/lobby.png and OUT/table.png on the way
//   3. the results claimed: the page's whole trace goes to OUT/browser-trace.jsonl
// and fails on any console error or uncaught exception, on a timeout, or on a blank screenshot.
//
//   node --experimental-websocket browser-room.mjs CHROMIUM INVITE_URL OUT_DIR
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { runInBrowser, sleep } from "./cdp.mjs";

const [chromium, inviteUrl, outDir] = process.argv.slice(2);
if (!chromium || !inviteUrl || !outDir) {
  console.error("usage: browser-room.mjs CHROMIUM INVITE_URL OUT_DIR");
  process.exit(2);
}
const code = new URL(inviteUrl).searchParams.get("game");

runInBrowser(chromium, "browser room", 280, async (page) => {
  await page.navigate(inviteUrl);
  let link = null;
  for (let i = 0; i < 50 && !link; i++) {
    await sleep(100);
    link = await page.evaluate(`(() => {
      const a = document.getElementById("play-in-browser");
      return a ? a.href : null;
    })()`);
  }
  if (!link) throw new Error("the invitation offers no browser game");
  const target = new URL(link);
  if (target.pathname !== "/play/" || target.searchParams.get("game") !== code)
    throw new Error(`the invitation's browser link ${link} does not open room ${code}`);
  console.log(`browser room: the invitation links ${link}`);

  const lobby = page.waitTrace("lobby", (l) => l.ev === "scene" && l.name === "Sala", 90);
  const table = page.waitTrace("a table", (l) => l.ev === "table_start", 150);
  const balls = page.waitTrace("the fifth ball", (l) => l.ev === "ball" && l.left <= 70, 180);
  const end = page.waitTrace("the end of the game", (l) => l.ev === "autoplay_end", 260);
  // What the page printed goes to OUT/browser-console.txt however the run ends.
  process.on("exit", () => writeFileSync(join(outDir, "browser-console.txt"), page.console.join("\n") + "\n"));
  await page.navigate(`${link}&trace=1&autoplay=join`);
  await lobby;
  await sleep(1500); // the lobby's rows come in
  await page.shoot(outDir, "lobby.png");
  const start = await table;
  if (start.mode !== 4) throw new Error(`the room opened a table of mode ${start.mode}, not an online one (4)`);
  await balls;
  await page.shoot(outDir, "table.png");
  const last = await end;
  writeFileSync(join(outDir, "browser-trace.jsonl"), page.trace.map((l) => JSON.stringify(l)).join("\n") + "\n");
  if (last.reason !== "results claimed") throw new Error(`the browser game ended with "${last.reason}"`);
  console.log(`browser room: the game ended (${page.trace.filter((l) => l.ev === "ball").length} balls)`);
});
