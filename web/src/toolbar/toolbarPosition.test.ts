import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import {
  seedToolbarPositions,
  TOOLBAR_POSITION_KEY as PANEL,
  TOOLBAR_WINDOW_POSITION_KEY as WINDOW,
  TOOLBAR_WINDOW_POSITION_LEGACY_KEY as LEGACY,
} from "./toolbarPosition";

let mock: MockBridge;

beforeEach(() => localStorage.clear());
afterEach(() => mock?.uninstall());

function withConfig(config: unknown): void {
  mock = installMockBridge({ handlers: { get_config: () => config } });
}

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
    withConfig({ configVersion: 2, general: {}, ui });
    await seedToolbarPositions();
    expect(stored()).toEqual(after);
  });

  it.each<[string, () => void]>([
    ["configuration without ui", () => withConfig({ configVersion: 2 })],
    ["null configuration", () => withConfig(null)],
    [
      "command failure",
      () => {
        mock = installMockBridge({ handlers: { get_config: () => Promise.reject("IO error: gone") } });
      },
    ],
    ["outside the desktop shell", () => {}],
  ])("ends silently: %s", async (_case, arrange) => {
    arrange();
    await expect(seedToolbarPositions()).resolves.toBeUndefined();
    expect(stored()).toEqual({});
  });

  it("a storage failure ends the copy without an error", async () => {
    withConfig({ ui: { toolbarPosition: { left: 1, top: 2 }, toolbarWindowPosition: { left: 3, top: 4 } } });
    const written: string[] = [];
    const failing = {
      getItem: () => null,
      setItem: (key: string) => {
        written.push(key);
        throw new DOMException("quota", "QuotaExceededError");
      },
    } as unknown as Storage;
    await expect(seedToolbarPositions(failing)).resolves.toBeUndefined();
    expect(written).toEqual([PANEL]);
  });
});
