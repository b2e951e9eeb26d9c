import { afterEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../../bridge/mock";
import { ToolbarPopup } from "./toolbarPopup";

let mock: MockBridge;
afterEach(() => mock.uninstall());

const MONITOR = { left: 0, top: 0, width: 1920, height: 1080 };

describe("the toolbar pop-up", () => {
  it.each([
    // the overlay follows a window at (490, 380): the panel centres on the pointer's screen position
    ["following a window", 1, { x: 10, y: 20, screenX: 500, screenY: 400 }, MONITOR, { x: 340, y: 283 }],
    ["on a monitor at scale 2", 2, { x: 250, y: 200, screenX: 1000, screenY: 800 }, MONITOR, { x: 340, y: 283 }],
    // no screen position: the overlay is taken to cover its monitor, 12 px inside its edges
    ["without a screen position", 1, { x: 100, y: 100 }, { left: 1920, top: 0, width: 800, height: 600 }, { x: 1932, y: 12 }],
    ["without monitor bounds", 1, { x: 500, y: 400, screenX: 2500, screenY: 400 }, null, { x: 340, y: 283 }],
  ])("opens at the pointer %s", async (_, scale, pointer, bounds, expected) => {
    mock = installMockBridge({
      handlers: {
        get_overlay_pointer_position: () => pointer,
        get_overlay_monitor_logical_bounds: () => bounds,
        set_toolbar_popup: () => null,
        append_diagnostic_event: () => null,
      },
    });
    let last: { x: number; y: number } | null = null;
    const popup = new ToolbarPopup({
      devicePixelRatio: () => scale,
      scaleFactor: async () => scale,
      viewport: () => ({ width: 1920, height: 1080 }),
      layoutReady: () => true,
      settleLayout: async () => {},
      lastPointer: () => last,
      seedPointer: (p) => (last = p),
    });
    await popup.show();
    expect(mock.callsOf("set_toolbar_popup").map((c) => c.args)).toEqual([{ visible: true, ...expected, width: 320, height: 234 }]);
  });
});
