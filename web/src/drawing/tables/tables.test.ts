import { describe, expect, test } from "vitest";
import { contrastColor, cyclePaletteColor, rgbaText } from "./colors";
import { cycleDashStyle, dashPattern } from "./dash";
import { createDoublePressDetector } from "./preferences";
import { effectiveTextOutline, normalizeTextOutline } from "./textOutline";
import { eraserSizeForPreset, lineWidthsFromConfig, nearestPreset, presetStepPosition, textSizeForWidth, widthFromStored, widthToStored } from "./widths";

describe("width presets", () => {
  test.each([
    [300, 3.25, 325],
    [8, 7.09, 709],
    [0, 3.25, 325],
    [-5, 3.25, 325],
    [Number.NaN, 3.25, 325],
    ["325", 3.25, 325],
    [undefined, 3.25, 325],
    [99, 9.2, 920],
    [100, 1.15, 115],
    [920, 9.2, 920],
  ])("stored %s reads as %s px and stores as %s", (stored, width, again) => {
    expect(widthFromStored(stored)).toBe(width);
    expect(widthToStored(widthFromStored(stored))).toBe(again);
  });

  test("a width midway between two presets takes the smaller", () => {
    expect(nearestPreset(1.71)).toBe(1.49);
    expect(widthToStored(Infinity)).toBe(325);
  });

  test("groups come from the configuration one by one", () => {
    expect(lineWidthsFromConfig({ stroke: 115, eraser: 920, junk: 1 })).toEqual({ stroke: 1.15, highlighter: 3.25, eraser: 9.2, text: 3.25 });
    expect(lineWidthsFromConfig(null)).toEqual({ stroke: 3.25, highlighter: 3.25, eraser: 3.25, text: 3.25 });
  });

  test("text sizes, eraser sizes and wheel positions", () => {
    expect(textSizeForWidth(3.25)).toBe(16);
    expect(textSizeForWidth(-1)).toBe(16);
    expect(textSizeForWidth(9)).toBe(29.7);
    expect([1.15, 3.25, 9.2].map(eraserSizeForPreset)).toEqual([16, 26, 73.6]);
    expect(eraserSizeForPreset(20)).toBe(80);
    expect(presetStepPosition(3)).toBe(4);
    expect(presetStepPosition(50)).toBe(8);
  });
});

describe("colours and outlines", () => {
  test.each([
    ["#FFCC02", "#000000"],
    ["#007AFF", "#FFFFFF"],
    ["#fff", "#000000"],
    ["red", "#000000"],
    ["#12345", "#000000"],
  ])("contrast of %s is %s", (color, contrast) => {
    expect(contrastColor(color)).toBe(contrast);
  });

  test("rgba text and palette cycling", () => {
    expect(rgbaText("#FF3B30", 0.5)).toBe("rgba(255, 59, 48, 0.5)");
    expect(rgbaText("nope", 1)).toBe("rgba(128, 128, 128, 1)");
    expect(cyclePaletteColor("#000000", 1)).toBe("#FF3B30");
    expect(cyclePaletteColor("#ff3b30", -1)).toBe("#000000");
    expect(cyclePaletteColor("#123456", 1)).toBe("#FF3B30");
  });

  test.each([
    [{ color: "#34C759" }, { enabled: false, colorMode: "fixed", color: "#34C759", width: 3 }],
    [undefined, { enabled: false, colorMode: "auto", color: "#FFFFFF", width: 3 }],
    [{ enabled: true, width: 40, color: "  " }, { enabled: true, colorMode: "fixed", color: "#FFFFFF", width: 12 }],
    [{ enabled: 1, colorMode: "auto", width: Number.NaN }, { enabled: false, colorMode: "auto", color: "#FFFFFF", width: 3 }],
  ])("outline %j normalises", (value, expected) => {
    expect(normalizeTextOutline(value)).toEqual(expected);
  });

  test("effective outline resolves auto against the text colour", () => {
    expect(effectiveTextOutline({ enabled: true, colorMode: "auto" }, "#FFCC02")?.color).toBe("#000000");
    expect(effectiveTextOutline({ enabled: true, colorMode: "fixed", color: "#123456" }, "#FFCC02")?.color).toBe("#123456");
    expect(effectiveTextOutline({ enabled: false })).toBeUndefined();
  });
});

test("dash styles cycle both ways and give their patterns", () => {
  expect(cycleDashStyle("solid", 1)).toBe("dashed");
  expect(cycleDashStyle("solid", -1)).toBe("dotted");
  expect(cycleDashStyle("wavy", 1)).toBe("dashed");
  expect(dashPattern("dashed", 0.5)).toEqual([4, 3]);
  expect(dashPattern("dotted", 3.25)).toEqual([0.01, 7.15]);
  expect(dashPattern("solid", 3)).toEqual([]);
});

test("a double press is two presses within 400 ms, then the state starts over", () => {
  const press = createDoublePressDetector();
  expect([0, 400, 500, 901, 1000].map(press)).toEqual([false, true, false, false, true]);
});
