import { describe, expect, it } from "vitest";
import { toolbarKeyAction } from "./toolbarKeys";

const key = (key: string, code: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
  key,
  code,
  ctrlKey: mods.ctrl ?? false,
  metaKey: mods.meta ?? false,
  shiftKey: mods.shift ?? false,
  altKey: mods.alt ?? false,
});

describe("the toolbar page's copy and paste keys", () => {
  it.each([
    [key("c", "KeyC", { ctrl: true }), "copyShortcut"],
    [key("c", "KeyC", { ctrl: true, alt: true }), "copyShortcut"],
    [key("c", "KeyC", { meta: true }), "copyShortcut"],
    [key("с", "KeyC", { ctrl: true }), "copyShortcut"], // another layout's letter on the C key
    [key("C", "KeyC", { ctrl: true, shift: true }), null],
    [key("v", "KeyV", { ctrl: true }), "paste"],
    [key("v", "KeyV", { ctrl: true, alt: true }), null],
    [key("V", "KeyV", { ctrl: true, shift: true }), null],
    [key("c", "KeyC"), null],
  ])("%o gives %s", (e, action) => {
    expect(toolbarKeyAction(e)).toBe(action);
  });
});
