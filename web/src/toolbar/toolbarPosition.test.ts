import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import {
  clampBox,
  cssToLogicalFactor,
  defaultToolbarPosition,
  loadToolbarPosition,
  reanchorTop,
  resetSentToolbarPositions,
  saveToolbarPosition,
  seedToolbarPositions,
  toLogicalPosition,
  TOOLBAR_POSITION_KEY as PANEL,
  TOOLBAR_WINDOW_POSITION_KEY as WINDOW,
  TOOLBAR_WINDOW_POSITION_LEGACY_KEY as LEGACY,
} from "./toolbarPosition";

let mock: MockBridge;

beforeEach(() => localStorage.clear());
afterEach(() => mock?.uninstall());

function stored(): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of [PANEL, LEGACY, WINDOW]) {
    const text = localStorage.getItem(key);
    if (text !== null) out[key] = JSON.parse(text);
  }
  return out;
}

describe("copying the remembered toolbar positions", () => {
  it.each<[string, Record<string, unknown>, unknown, Record<string, unknown>]>([
    [
      "both positions into empty storage; coordSpace defaults to logical",
      {},
      { toolbarPosition: { left: 10, top: 20, coordSpace: "physical" }, toolbarWindowPosition: { left: -1900.5, top: 40 } },
      { [PANEL]: { left: 10, top: 20 }, [WINDOW]: { left: -1900.5, top: 40, coordSpace: "logical" } },
    ],
    [
      "the window position keeps its coordSpace",
      {},
      { toolbarWindowPosition: { left: 1, top: 2, coordSpace: "physical" } },
      { [WINDOW]: { left: 1, top: 2, coordSpace: "physical" } },
    ],
    [
      "a stored panel position is never overwritten",
      { [PANEL]: { left: 1, top: 1 } },
      { toolbarPosition: { left: 10, top: 20 } },
      { [PANEL]: { left: 1, top: 1 } },
    ],
    [
      "the older window key alone blocks the copy",
      { [LEGACY]: { left: 5, top: 5 } },
      { toolbarWindowPosition: { left: 10, top: 20 } },
      { [LEGACY]: { left: 5, top: 5 } },
    ],
    [
      "a stored v2 window position is never overwritten",
      { [WINDOW]: { left: 7, top: 8, coordSpace: "logical" } },
      { toolbarWindowPosition: { left: 10, top: 20 } },
      { [WINDOW]: { left: 7, top: 8, coordSpace: "logical" } },
    ],
    [
      "positions that are not finite numbers are not copied",
      {},
      { toolbarPosition: { left: null, top: 20 }, toolbarWindowPosition: { left: "10", top: 20 } },
      {},
    ],
    ["no positions", {}, { toolbarPosition: null, toolbarWindowPosition: null }, {}],
  ])("%s", async (_case, before, ui, after) => {
    for (const [key, value] of Object.entries(before)) localStorage.setItem(key, JSON.stringify(value));
    seedToolbarPositions({ configVersion: 2, general: {}, ui });
    expect(stored()).toEqual(after);
  });

  it.each<[string, unknown]>([
    ["configuration without ui", { configVersion: 2 }],
    ["no configuration", null],
  ])("ends silently: %s", (_case, config) => {
    seedToolbarPositions(config);
    expect(stored()).toEqual({});
  });

  it("a storage failure ends the copy without an error", () => {
    const written: string[] = [];
    const failing = {
      getItem: () => null,
      setItem: (key: string) => {
        written.push(key);
        throw new DOMException("quota", "QuotaExceededError");
      },
    } as unknown as Storage;
    expect(() =>
      seedToolbarPositions({ ui: { toolbarPosition: { left: 1, top: 2 }, toolbarWindowPosition: { left: 3, top: 4 } } }, failing),
    ).not.toThrow();
    expect(written).toEqual([PANEL]);
  });
});

describe("loading a remembered position", () => {
  it.each<[string, Record<string, string>, boolean, unknown]>([
    ["the v2 key, logical when it names no space", { [WINDOW]: '{"left":100,"top":50}' }, true, { left: 100, top: 50, coordSpace: "logical" }],
    ["the older key, physical", { [LEGACY]: '{"left":300,"top":150}' }, true, { left: 300, top: 150, coordSpace: "physical" }],
    ["v2 wins over the older key", { [WINDOW]: '{"left":1,"top":2,"coordSpace":"logical"}', [LEGACY]: '{"left":3,"top":4}' }, true, { left: 1, top: 2, coordSpace: "logical" }],
    ["a left that is text counts as absent", { [WINDOW]: '{"left":"100","top":50}' }, true, null],
    ["text that is not JSON counts as absent", { [WINDOW]: "{left" }, true, null],
    ["the panel's key for a non-window position", { [PANEL]: '{"left":4,"top":5}', [WINDOW]: '{"left":1,"top":2}' }, false, { left: 4, top: 5 }],
    ["nothing stored", {}, true, null],
  ])("%s", (_case, entries, standalone, expected) => {
    for (const [key, text] of Object.entries(entries)) localStorage.setItem(key, text);
    expect(loadToolbarPosition(standalone)).toEqual(expected);
  });

  it("converts to logical pixels with the scale factor", () => {
    expect(toLogicalPosition({ left: 300, top: 150, coordSpace: "physical" }, 1.5)).toEqual({ left: 200, top: 100, coordSpace: "logical" });
    expect(toLogicalPosition({ left: 300, top: 150, coordSpace: "logical" }, 1.5)).toEqual({ left: 300, top: 150, coordSpace: "logical" });
    expect(toLogicalPosition({ left: 300, top: 150 }, 0)).toEqual({ left: 300, top: 150, coordSpace: "logical" });
  });
});

describe("saving a position", () => {
  beforeEach(() => resetSentToolbarPositions());

  it("writes the v2 key, drops the older one, and tells the native side once per new value", async () => {
    mock = installMockBridge({ handlers: { save_toolbar_position: () => null } });
    localStorage.setItem(LEGACY, '{"left":3,"top":4}');
    await saveToolbarPosition(10, 20, true);
    await saveToolbarPosition(10, 20, true);
    await saveToolbarPosition(10, 20, false);
    expect(stored()).toEqual({ [WINDOW]: { left: 10, top: 20, coordSpace: "logical" }, [PANEL]: { left: 10, top: 20 } });
    expect(mock.callsOf("save_toolbar_position").map((c) => c.args)).toEqual([
      { position: { left: 10, top: 20, coordSpace: "logical" }, standalone: true },
      { position: { left: 10, top: 20 }, standalone: false },
    ]);
  });

  it("sends the same position again after a failed call", async () => {
    let fail = true;
    mock = installMockBridge({
      handlers: { save_toolbar_position: () => (fail ? Promise.reject("IO error") : null) },
    });
    await saveToolbarPosition(1, 2, true);
    fail = false;
    await saveToolbarPosition(1, 2, true);
    await saveToolbarPosition(1, 2, true);
    expect(mock.callsOf("save_toolbar_position")).toHaveLength(2);
    expect(localStorage.getItem(WINDOW)).toBe('{"left":1,"top":2,"coordSpace":"logical"}');
  });
});

describe("placing a box", () => {
  const monitor = { left: -1920, top: 0, width: 1920, height: 1080 };

  it.each<[string, number, number, number, number, { left: number; top: number }]>([
    ["inside stays", -1000, 300, 320, 234, { left: -1000, top: 300 }],
    ["past the bottom-right corner", 0, 1080, 320, 234, { left: -1920 + 1920 - 320 - 8, top: 1080 - 234 - 8 }],
    ["left of the monitor", -3000, -50, 320, 234, { left: -1912, top: 8 }],
    ["larger than the monitor: at the start margin", 0, 0, 4000, 2000, { left: -1912, top: 8 }],
  ])("clamp: %s", (_case, left, top, width, height, expected) => {
    expect(clampBox(left, top, width, height, monitor)).toEqual(expected);
  });

  it("the default place centres on the anchor inside the bounds, else the viewport", () => {
    expect(defaultToolbarPosition(960, 540, 320, 234, monitor)).toEqual({ left: -1920 + 800, top: 423 });
    expect(defaultToolbarPosition(0, 0, 320, 234, null)).toEqual({ left: 12, top: 12 });
    expect(defaultToolbarPosition(5000, 5000, 320, 234, null, { width: 800, height: 600 })).toEqual({ left: 468, top: 354 });
  });
});

describe("re-anchoring a panel whose height changed", () => {
  const monitor = { left: 0, top: 0, width: 1920, height: 1080 };
  it.each<[string, number, number, number, number | null]>([
    ["grows by 40: stays", 800, 200, 240, null],
    ["grows by 60 at the bottom: keeps its bottom edge", 1080 - 12 - 200, 200, 260, 1080 - 12 - 260],
    ["grows by 60 in the middle: stays", 300, 200, 260, null],
    ["grows past the bottom: grows upwards", 700, 200, 500, 900 - 500],
    ["shrinks at the bottom: keeps its bottom edge", 1080 - 12 - 400, 400, 200, 1080 - 12 - 200],
    ["shrinks in the middle: stays", 300, 400, 200, null],
    ["grows taller than the monitor: held at the top margin", 800, 200, 2000, 12],
    ["a height of 0: nothing", 800, 0, 200, null],
  ])("%s", (_case, y, h0, h1, expected) => {
    expect(reanchorTop(y, h0, h1, monitor)).toBe(expected);
  });
  it("without bounds nothing moves", () => expect(reanchorTop(1000, 200, 300, null)).toBeNull());
});

describe("CSS to logical pixels", () => {
  it.each<[number | undefined, number, number]>([
    [1, 1, 1],
    [2, 2, 1],
    [2, 1, 2],
    [1.5, 1, 1.5],
    [1.005, 1, 1],
    [10, 1, 4],
    [undefined, 1, 1],
    [2, 0, 1],
    [-2, 1, 1],
    [1, 2, 1],
  ])("dpr %s over scale %s gives %s", (dpr, scale, f) => {
    expect(cssToLogicalFactor(dpr, scale)).toBe(f);
  });
});
