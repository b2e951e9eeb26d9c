import { describe, expect, it } from "vitest";
import { MAX_SAMPLES, SAMPLER_START, sampleViewport, viewportKey } from "./viewportSampler";

/** The index of the sample that ends the wait, or null when all eight pass without one. */
function acceptedAt(keys: string[], stale: string): number | null {
  let state = SAMPLER_START;
  for (let index = 0; index < Math.min(keys.length, MAX_SAMPLES); index++) {
    state = sampleViewport(state, keys[index], stale, index);
    if (state.accepted) return index;
  }
  return null;
}

describe("stable viewport", () => {
  it.each<[string, string[], number | null]>([
    ["a new size read three times", ["B", "B", "B"], 2],
    ["a change restarts the count", ["B", "C", "C", "C"], 3],
    ["an empty size never counts", ["B", "", "B", "B", "B"], 4],
    ["the old size counts only from the fourth sample", ["A", "A", "A", "A", "A"], 4],
    ["the old size after a new one", ["B", "B", "A", "A", "A", "A"], 4],
    ["never settling", ["B", "C", "B", "C", "B", "C", "B", "C"], null],
  ])("%s", (_case, keys, expected) => {
    expect(acceptedAt(keys, "A")).toBe(expected);
  });

  it("keys a viewport by size and ratio, and not at all below 2 × 2", () => {
    expect(viewportKey({ width: 1920, height: 1080, dpr: 1 })).not.toBe(viewportKey({ width: 1920, height: 1080, dpr: 1.5 }));
    expect(viewportKey({ width: 1920, height: 1080, dpr: 1 })).toBe(viewportKey({ width: 1920, height: 1080, dpr: 1 }));
    expect(viewportKey({ width: 1, height: 1080, dpr: 1 })).toBe("");
    expect(viewportKey({ width: 0, height: 0, dpr: 1 })).toBe("");
  });
});
