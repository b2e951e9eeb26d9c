import { describe, expect, it } from "vitest";
import { parseOverlayStateSync, type OverlayStateSync } from "./overlayBridge";
import { DEFAULT_TEXT_OUTLINE } from "../drawing/tables/textOutline";

const SENT: OverlayStateSync = {
  currentTool: "rect",
  currentColor: "#ff0000",
  lineWidth: 4,
  textOutline: null,
  whiteboardMode: true,
  penetrationMode: false,
  canUndo: true,
  canRedo: false,
  canClear: true,
};

describe("parseOverlayStateSync", () => {
  it("reads what the overlay sends, through JSON as the event carries it", () => {
    expect(parseOverlayStateSync(JSON.parse(JSON.stringify(SENT)))).toEqual(SENT);
    const outline = { ...DEFAULT_TEXT_OUTLINE, enabled: true, width: 50 };
    expect(parseOverlayStateSync({ ...SENT, textOutline: outline })?.textOutline).toEqual({ ...outline, width: 12 });
  });

  it.each<[string, unknown]>([
    ["no object", "overlay"],
    ["null", null],
    ["an unknown tool", { ...SENT, currentTool: "brush" }],
    ["a colour that is no text", { ...SENT, currentColor: 3 }],
    ["a line width of zero", { ...SENT, lineWidth: 0 }],
    ["a line width that is no number", { ...SENT, lineWidth: "4" }],
    ["a missing flag", { ...SENT, canClear: undefined }],
    ["a flag that is no boolean", { ...SENT, whiteboardMode: 1 }],
  ])("refuses %s", (_what, payload) => {
    expect(parseOverlayStateSync(payload)).toBeNull();
  });
});
