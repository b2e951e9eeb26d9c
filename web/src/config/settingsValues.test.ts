import { describe, expect, it } from "vitest";
import {
  DEFAULT_ENTRY_MODES,
  DRAG_MODES,
  ERASER_MODES,
  isDragEnabled,
  LASER_MODES,
  resolveAngleSnapStep,
  resolveAutoRevertToPen,
  resolveCrosshairCursorStyle,
  resolveDefaultEntryMode,
  resolveDragMode,
  resolveEraserMode,
  resolveInkTaper,
  resolveLaserMode,
  resolvePenCursorStyle,
  resolvePreserveDrawings,
  resolveToolbarVisibility,
  resolveWhiteboardBackground,
  resolveWhiteboardPreserveDrawings,
  shouldClearWhiteboardOnEntry,
  toggleEraserMode,
  isToolbarPinned,
  toolAfterStroke,
  toolOnDrawingEntry,
  WHITEBOARD_BACKGROUNDS,
  whiteboardBackgroundColor,
  type GeneralSettings,
} from "./settingsValues";

describe("lists", () => {
  it("offers the native texts in display order", () => {
    expect(DRAG_MODES).toEqual(["off", "hover", "modifier"]);
    expect(DEFAULT_ENTRY_MODES).toEqual(["screen", "whiteboard"]);
    expect(WHITEBOARD_BACKGROUNDS).toEqual(["white", "black"]);
    expect(ERASER_MODES).toEqual(["stroke", "object"]);
    expect(LASER_MODES).toEqual(["trail", "writing"]);
  });
});

describe("resolvers of general", () => {
  const cases: Array<[string, (g: GeneralSettings) => unknown, GeneralSettings, unknown]> = [
    ["drag: missing general", resolveDragMode, undefined, "off"],
    ["drag: null general", resolveDragMode, null, "off"],
    ["drag: both legacy flags", resolveDragMode, { enableDragging: true, dragRequiresModifier: true }, "modifier"],
    ["drag: only enableDragging", resolveDragMode, { enableDragging: true }, "hover"],
    ["drag: only dragRequiresModifier", resolveDragMode, { dragRequiresModifier: true }, "off"],
    ["drag: null counts as missing", resolveDragMode, { dragMode: null, enableDragging: true }, "hover"],
    ["drag: present wins", resolveDragMode, { dragMode: "off", enableDragging: true }, "off"],
    ["drag: present unchecked", resolveDragMode, { dragMode: "Hover" }, "Hover"],
    ["entry: missing", resolveDefaultEntryMode, undefined, "screen"],
    ["entry: null", resolveDefaultEntryMode, { defaultEntryMode: null }, "screen"],
    ["entry: unchecked", resolveDefaultEntryMode, { defaultEntryMode: "board" }, "board"],
    ["background: black", resolveWhiteboardBackground, { whiteboardBackground: "black" }, "black"],
    ["background: Black", resolveWhiteboardBackground, { whiteboardBackground: "Black" }, "white"],
    ["background: missing", resolveWhiteboardBackground, null, "white"],
    ["eraser: missing", resolveEraserMode, undefined, "stroke"],
    ["eraser: object", resolveEraserMode, { eraserMode: "object" }, "object"],
    ["eraser: unchecked", resolveEraserMode, { eraserMode: "sponge" }, "sponge"],
    ["laser: writing", resolveLaserMode, { laserMode: "writing" }, "writing"],
    ["laser: other", resolveLaserMode, { laserMode: "Writing" }, "trail"],
    ["laser: missing", resolveLaserMode, undefined, "trail"],
    ["auto revert: missing", resolveAutoRevertToPen, undefined, false],
    ["auto revert: null", resolveAutoRevertToPen, { autoRevertToPen: null }, false],
    ["auto revert: true", resolveAutoRevertToPen, { autoRevertToPen: true }, true],
    ["ink taper: missing", resolveInkTaper, undefined, true],
    ["ink taper: null", resolveInkTaper, { inkTaper: null }, true],
    ["ink taper: false", resolveInkTaper, { inkTaper: false }, false],
  ];
  it.each(cases)("%s", (_name, resolve, general, expected) => {
    expect(resolve(general)).toEqual(expected);
  });
});

describe("value helpers", () => {
  it("drag is enabled for everything but off", () => {
    expect([null, "hover", "modifier", "off", undefined].map(isDragEnabled)).toEqual([true, true, true, false, true]);
  });

  it("background colours only for known names", () => {
    expect(whiteboardBackgroundColor("white")).toBe("#FFFFFF");
    expect(whiteboardBackgroundColor("black")).toBe("#000000");
    expect(whiteboardBackgroundColor("Black")).toBeUndefined();
    expect(whiteboardBackgroundColor(null)).toBeUndefined();
  });

  it("eraser toggles to object only from stroke", () => {
    expect([toggleEraserMode("stroke"), toggleEraserMode("object"), toggleEraserMode(null), toggleEraserMode("x")]).toEqual(
      ["object", "stroke", "stroke", "stroke"],
    );
  });

  it("drawing entry picks the pen only with auto revert", () => {
    expect(toolOnDrawingEntry(true)).toBe("pen");
    expect(toolOnDrawingEntry(false)).toBeNull();
  });
});

describe("shouldClearWhiteboardOnEntry", () => {
  const cases: Array<[boolean, boolean, boolean, boolean, boolean]> = [
    // whiteboardPreserveDrawings, fromDefaultEntry, preserveDrawings, hasDrawings -> clear
    [true, false, false, false, false],
    [false, true, true, true, false],
    [false, true, true, false, true],
    [false, false, true, true, true],
    [false, true, false, true, true],
    [false, false, false, false, true],
  ];
  it.each(cases)("%s %s %s %s -> %s", (whiteboardPreserveDrawings, fromDefaultEntry, preserveDrawings, hasDrawings, clear) => {
    expect(shouldClearWhiteboardOnEntry({ whiteboardPreserveDrawings, fromDefaultEntry, preserveDrawings, hasDrawings })).toBe(
      clear,
    );
  });
});

describe("toolAfterStroke", () => {
  const cases: Array<[Parameters<typeof toolAfterStroke>[0], string | null]> = [
    [{ toolBeforeModifier: "pen", currentTool: "eraser", allowAutoRevert: false, autoRevertToPen: false }, "pen"],
    [{ toolBeforeModifier: "rect", currentTool: "rect", autoRevertToPen: true }, "pen"],
    [{ toolBeforeModifier: null, currentTool: "rect", allowAutoRevert: true, autoRevertToPen: true }, "pen"],
    [{ toolBeforeModifier: null, currentTool: "rect", autoRevertToPen: true }, "pen"],
    [{ toolBeforeModifier: null, currentTool: "rect", allowAutoRevert: false, autoRevertToPen: true }, null],
    [{ toolBeforeModifier: null, currentTool: "line", allowAutoRevert: true, autoRevertToPen: false }, null],
    [{ toolBeforeModifier: null, currentTool: "pen", allowAutoRevert: true, autoRevertToPen: true }, null],
    [{ toolBeforeModifier: null, currentTool: "highlighter", allowAutoRevert: true, autoRevertToPen: true }, null],
    [{ toolBeforeModifier: null, currentTool: "arrow", allowAutoRevert: true, autoRevertToPen: true }, "pen"],
    [{ toolBeforeModifier: null, currentTool: "ellipse", allowAutoRevert: true, autoRevertToPen: true }, "pen"],
  ];
  it.each(cases)("%o -> %s", (options, tool) => {
    expect(toolAfterStroke(options)).toBe(tool);
  });
});

describe("the overlay's settings", () => {
  // reader, key, the value stored (undefined: the key is missing) → what the overlay acts on
  it.each([
    [resolvePreserveDrawings, "preserveDrawings", undefined, false],
    [resolvePreserveDrawings, "preserveDrawings", "yes", false],
    [resolvePreserveDrawings, "preserveDrawings", true, true],
    [resolveWhiteboardPreserveDrawings, "whiteboardPreserveDrawings", undefined, true],
    [resolveWhiteboardPreserveDrawings, "whiteboardPreserveDrawings", null, true],
    [resolveWhiteboardPreserveDrawings, "whiteboardPreserveDrawings", false, false],
    [resolveAngleSnapStep, "angleSnapStep", null, 15],
    [resolveAngleSnapStep, "angleSnapStep", 30, 30],
    [resolvePenCursorStyle, "penCursorStyle", "dot", "dot"],
    [resolvePenCursorStyle, "penCursorStyle", "Dot", "pen"],
    [resolveCrosshairCursorStyle, "crosshairCursorStyle", undefined, "crosshair"],
    [resolveCrosshairCursorStyle, "crosshairCursorStyle", "dot", "dot"],
    [resolveToolbarVisibility, "toolbarVisibility", null, "space"],
    [resolveToolbarVisibility, "toolbarVisibility", "always", "always"],
    [isToolbarPinned, "toolbarVisibility", "always", true],
    [isToolbarPinned, "toolbarVisibility", "space", false],
    [isToolbarPinned, "toolbarVisibility", null, false],
  ] as const)("%o: %s stored as %o gives %o", (read, key, stored, expected) => {
    const general: GeneralSettings = stored === undefined ? {} : { [key]: stored };
    expect(read(general)).toBe(expected);
  });
});
