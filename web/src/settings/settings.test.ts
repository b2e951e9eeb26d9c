import { describe, expect, it } from "vitest";
import { capDescription, reportDescription } from "./diagnosticsReport";
import { clampSnapStep, readGeneralState } from "./generalSettings";
import { recordKey, splitKeyCaps, type KeyPress } from "./shortcutRecorder";
import { safeThumb } from "./snapshotRows";
import { tabFromHash } from "./tabs";

describe("the tab the window opens on", () => {
  it.each([
    ["#settings", "general"],
    ["#settings/snapshots", "snapshots"],
    ["#settings/about", "about"],
    ["#settings/unknown", "general"],
    ["#settings/", "general"],
    ["#settings/help/extra", "general"],
  ])("%s -> %s", (hash, tab) => expect(tabFromHash(hash)).toBe(tab));
});

describe("the shortcut recorder", () => {
  const press = (key: string, code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
    key,
    code,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...mods,
  });
  it.each([
    ["Esc alone stops", press("Escape", "Escape"), { kind: "cancel" }],
    ["Delete alone clears", press("Delete", "Delete"), { kind: "clear" }],
    ["Backspace alone clears", press("Backspace", "Backspace"), { kind: "clear" }],
    ["Ctrl+Delete is a combination", press("Delete", "Delete", { ctrlKey: true }), { kind: "done", text: "Ctrl+Delete" }],
    ["a letter alone is ignored", press("a", "KeyA"), { kind: "ignore" }],
    ["F7 alone is taken", press("F7", "F7"), { kind: "done", text: "F7" }],
    ["F12 alone is taken", press("F12", "F12"), { kind: "done", text: "F12" }],
    ["a modifier alone waits", press("Control", "ControlLeft", { ctrlKey: true }), { kind: "pending", text: "Ctrl+..." }],
    [
      "modifiers in their order",
      press("K", "KeyK", { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }),
      { kind: "done", text: "Ctrl+Alt+Shift+Super+K" },
    ],
    ["Shift+1 records the digit", press("!", "Digit1", { ctrlKey: true, shiftKey: true }), { kind: "done", text: "Ctrl+Shift+1" }],
    ["the physical letter on another layout", press("ф", "KeyA", { altKey: true }), { kind: "done", text: "Alt+A" }],
    ["arrows by short name", press("ArrowUp", "ArrowUp", { ctrlKey: true }), { kind: "done", text: "Ctrl+Up" }],
    ["space", press(" ", "Space", { altKey: true }), { kind: "done", text: "Alt+Space" }],
    ["volume keys", press("AudioVolumeMute", "AudioVolumeMute", { ctrlKey: true }), { kind: "done", text: "Ctrl+VolumeMute" }],
    ["other keys by web name", press("Enter", "Enter", { ctrlKey: true }), { kind: "done", text: "Ctrl+Enter" }],
    ["a punctuation key upper-cased as it is", press("/", "Slash", { ctrlKey: true }), { kind: "done", text: "Ctrl+/" }],
  ])("%s", (_name, input, expected) => expect(recordKey(input)).toEqual(expected));
});

describe("key caps", () => {
  it.each([
    ["Ctrl+Shift+D", [["Ctrl", "Shift", "D"]]],
    ["Delete / Backspace", [["Delete"], ["Backspace"]]],
    ["↑↓←→", [["↑", "↓", "←", "→"]]],
    ["Shift+↑↓←→", [["Shift", "↑", "↓", "←", "→"]]],
    ["Esc", [["Esc"]]],
  ])("%s", (text, caps) => expect(splitKeyCaps(text)).toEqual(caps));
});

describe("general values", () => {
  it("takes the page's defaults for anything missing or out of range", () => {
    expect(readGeneralState({ angleSnapStep: 120, theme: "blue", autoStart: null })).toMatchObject({
      angleSnapStep: 15,
      theme: "dark",
      autoStart: true,
      whiteboardPreserveDrawings: true,
      preserveDrawings: false,
      inkTaper: true,
    });
    expect(readGeneralState({ angleSnapStep: 45, theme: "system", enableDragging: true })).toMatchObject({
      angleSnapStep: 45,
      theme: "system",
      dragMode: "hover",
    });
  });

  it.each([
    ["120", 90],
    ["0", 1],
    ["-5", 1],
    ["30", 30],
    ["", null],
    ["  ", null],
    ["abc", null],
  ])("the snap field %j shows %j", (text, shown) => expect(clampSnapStep(text)).toBe(shown));
});

describe("the diagnostics description", () => {
  it("is cut to 500 characters and trimmed, empty becoming null", () => {
    expect(capDescription("x".repeat(600))).toHaveLength(500);
    expect(reportDescription("  it crashed \n")).toBe("it crashed");
    expect(reportDescription("   ")).toBeNull();
    expect(reportDescription(` ${"y".repeat(600)}`)).toBe("y".repeat(499));
  });
});

describe("snapshot thumbnails", () => {
  it.each([
    ["data:image/png;base64,iVBOR", true],
    ["data:image/svg+xml;base64,PHN2Zz4=", false],
    ["javascript:alert(1)", false],
    ["https://evil.net/x.png", false],
    [42, false],
  ])("%j shown: %s", (thumb, shown) => expect(safeThumb(thumb) !== undefined).toBe(shown));
});
