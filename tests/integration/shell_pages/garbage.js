import { call, on } from "/probe.js";

// Objects only weak references reach: garbage the engine has not collected while they still answer.
let weak = [];

await on("make-garbage", (payload) => {
  weak = Array.from({ length: 200 }, (_, i) => new WeakRef({ i, payload: new Array(64).fill(i) }));
  // Asked for megabytes: as many written buffers of one MiB, so their pages are the process's.
  for (let i = 0; i < (payload?.mib ?? 0); ++i) weak.push(new WeakRef(new Float64Array(128 * 1024).fill(i + 1)));
  return call("made");
});
await on("count", () => call("alive", { alive: weak.filter((ref) => ref.deref() !== undefined).length }));
// Messages the page reads and lets go; the last one is answered with how many came.
let noted = 0;
await on("note", (payload) => {
  noted += payload.text.length > 0 ? 1 : 0;
  return payload.last ? call("noted", { noted }) : undefined;
});
await call("ready");
