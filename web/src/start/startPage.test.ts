import { afterEach, expect, it, vi } from "vitest";
import { installMockBridge } from "../bridge/mock";
import { locale, t } from "../i18n";
import { startPage } from "./startPage";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
  locale.set("en");
});

it("forwards errors, blocks the context menu, keeps modifier keys in the page and mounts only after the position copy", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  let answer!: (config: unknown) => void;
  const mock = installMockBridge({
    handlers: {
      get_config: () => new Promise((resolve) => (answer = resolve)),
      append_diagnostic_event: () => null,
    },
  });
  const mount = vi.fn();
  const started = startPage(mount);

  console.error("early");
  expect(mock.callsOf("append_diagnostic_event")).toHaveLength(1);
  const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
  document.body.dispatchEvent(menu);
  expect(menu.defaultPrevented).toBe(true);
  // A modifier alone is handled by the page (its hand-back to a hidden window would eat the next
  // key); any other key keeps its default.
  const keys = ["Control", "Shift", "Alt", "Meta", "a", "Tab", "Escape"].map((key) => {
    const down = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    document.body.dispatchEvent(down);
    return [key, down.defaultPrevented];
  });
  expect(Object.fromEntries(keys)).toEqual({ Control: true, Shift: true, Alt: true, Meta: true, a: false, Tab: false, Escape: false });

  await new Promise((resolve) => setTimeout(resolve, 10));
  expect(mount).not.toHaveBeenCalled();
  answer({ ui: { toolbarPosition: { left: 4, top: 5 } } });
  await started;
  expect(mount).toHaveBeenCalledTimes(1);
  expect(localStorage.getItem("tindrelo-toolbar-position")).toBe('{"left":4,"top":5}');
  mock.uninstall();
});

// The configured language reaches every page before its first paint, not only the settings page;
// a language the user chose in a window (stored) wins over it.
it.each<[string, string | null, unknown, string]>([
  ["configured Chinese, nothing chosen", null, { general: { locale: "zh-CN" } }, "画笔"],
  ["configured Chinese, English chosen", "en", { general: { locale: "zh-CN" } }, "Pen"],
  ["a configured code without a table", null, { general: { locale: "de" } }, "Pen"],
  ["no configuration", null, null, "Pen"],
  ["the configuration cannot be read", null, new Error("IO error"), "Pen"],
])("mounts in the page's language: %s", async (_case, chosen, config, pen) => {
  if (chosen) localStorage.setItem("tindrelo-locale", chosen);
  const mock = installMockBridge({
    handlers: { get_config: () => (config instanceof Error ? Promise.reject(config.message) : config), append_diagnostic_event: () => null },
  });
  let firstPaint = "";
  await startPage(() => (firstPaint = t("tools.pen")));
  expect(firstPaint).toBe(pen);
  mock.uninstall();
});
