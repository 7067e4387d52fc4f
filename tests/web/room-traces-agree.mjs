// Two traces of one online game, the room's creator and a guest: the guest was in the creator's
// room, both saw the same balls in the same order, both agree on each prize's winner, exactly
// one claim won each prize, and each claimed its results.
//
//   node room-traces-agree.mjs CREATOR_TRACE GUEST_TRACE
import { readFileSync } from "node:fs";

const files = process.argv.slice(2);
if (files.length !== 2) {
  console.error("usage: room-traces-agree.mjs CREATOR_TRACE GUEST_TRACE");
  process.exit(2);
}
const traces = files.map((f) => readFileSync(f, "utf8").split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l)));
const events = (t, ev) => t.filter((l) => l.ev === ev);
const problems = [];
const check = (ok, text) => { if (!ok) problems.push(text); };

const rooms = traces.map((t) => events(t, "room"));
check(rooms[0].length === 1 && rooms[0][0].role === "creador", "the creator made no room");
check(rooms[1].length === 1 && rooms[1][0].role === "usuario", "the guest joined no room");
check(rooms[0][0]?.code === rooms[1][0]?.code, `different rooms: ${rooms[0][0]?.code} and ${rooms[1][0]?.code}`);

const balls = traces.map((t) => events(t, "ball").map((b) => b.n).join(","));
check(balls[0].split(",").length >= 5, `the creator drew ${balls[0]}`);
check(balls[0] === balls[1], `different balls:\n  creator ${balls[0]}\n  guest   ${balls[1]}`);

const winners = new Map();
traces.forEach((t, who) => {
  for (const p of events(t, "prize")) {
    if (!winners.has(p.prize)) winners.set(p.prize, p.winner);
    check(winners.get(p.prize) === p.winner, `player ${who} saw ${p.winner} win ${p.prize}, not ${winners.get(p.prize)}`);
  }
});
check(winners.has("bingo"), "nobody won the bingo");
const uids = traces.map((t) => events(t, "signed_in")[0]?.uid);
const won = new Map();
traces.forEach((t, who) => {
  for (const c of events(t, "claim_result").filter((c) => c.won)) {
    won.set(c.prize, (won.get(c.prize) ?? 0) + 1);
    check(winners.get(c.prize) === uids[who], `player ${who} was credited ${c.prize}, which ${winners.get(c.prize)} won`);
  }
  check(events(t, "results").length === 1, `player ${who} has ${events(t, "results").length} results`);
});
for (const [prize] of winners) check(won.get(prize) === 1, `${prize} was credited ${won.get(prize) ?? 0} times`);

if (problems.length) {
  console.error("the two tables disagree:\n  " + problems.join("\n  "));
  process.exit(1);
}
console.log(`room traces agree: ${balls[0].split(",").length} balls, prizes ${[...winners.keys()].join(", ")}`);
