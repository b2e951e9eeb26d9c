import { describe, expect, it } from "vitest";
import { toolbarKeyAction } from "./toolbarKeys";

const key = (key: string, code: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean } = {}) =>
  new KeyboardEvent("keydown", { key, code, ctrlKey: mods.ctrl, metaKey: mods.meta, shiftKey: mods.shift, altKey: mods.alt });

describe("the toolbar page's copy and paste keys", () => {
  it.each([
    ["Ctrl+C", key("c", "KeyC", { ctrl: true }), "copyShortcut"],
    ["Ctrl+Alt+C", key("c", "KeyC", { ctrl: true, alt: true }), "copyShortcut"],
    ["Meta+C", key("c", "KeyC", { meta: true }), "copyShortcut"],
    ["Ctrl and another layout's letter on the C key", key("с", "KeyC", { ctrl: true }), "copyShortcut"],
    ["Ctrl+Shift+C", key("C", "KeyC", { ctrl: true, shift: true }), null],
    ["Ctrl+V", key("v", "KeyV", { ctrl: true }), "paste"],
    ["Ctrl+Alt+V", key("v", "KeyV", { ctrl: true, alt: true }), null],
    ["Ctrl+Shift+V", key("V", "KeyV", { ctrl: true, shift: true }), null],
    ["C alone", key("c", "KeyC"), null],
  ] as const)("%s gives %s", (_, e, action) => {
    expect(toolbarKeyAction(e)).toBe(action);
  });
});
