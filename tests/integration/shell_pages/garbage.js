import { call, on } from "/probe.js";

// Objects only weak references reach: garbage the engine has not collected while they still answer.
let weak = [];

await on("make-garbage", () => {
  weak = Array.from({ length: 200 }, (_, i) => new WeakRef({ i, payload: new Array(64).fill(i) }));
  return call("made");
});
await on("count", () => call("alive", { alive: weak.filter((ref) => ref.deref() !== undefined).length }));
await call("ready");
