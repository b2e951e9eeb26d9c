import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyConfigLocale,
  availableLocales,
  locale,
  LOCALE_STORAGE_KEY,
  pickInitialLocale,
  setLocale,
  t,
  textTables,
  useI18n,
  type TextTree,
} from "./index";

function leaves(tree: TextTree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, node] of Object.entries(tree)) {
    const key = prefix + name;
    if (typeof node === "string") out.set(key, node);
    else for (const [k, v] of leaves(node, key + ".")) out.set(k, v);
  }
  return out;
}

const markers = (text: string) => [...text.matchAll(/\{([A-Za-z]+)\}/g)].map((m) => m[1]).sort();

beforeEach(() => {
  localStorage.clear();
  locale.set("en");
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("text tables", () => {
  const zh = leaves(textTables["zh-CN"]);
  const en = leaves(textTables.en);

  it("hold the same keys in both languages, every one a non-empty text", () => {
    expect([...zh.keys()].sort()).toEqual([...en.keys()].sort());
    for (const [key, text] of [...en, ...zh]) expect(text.trim(), key).not.toBe("");
  });

  it("use the same placeholders in both languages", () => {
    for (const [key, text] of en) expect(markers(zh.get(key)!), key).toEqual(markers(text));
  });
});

describe("t", () => {
  it.each<[string, string, Record<string, string | number> | undefined, string]>([
    ["en", "tools.pen", undefined, "Pen"],
    ["zh-CN", "tools.pen", undefined, "画笔"],
    ["en", "colors.#5856D6", undefined, "Indigo"],
    ["en", "settings.tabs.general", undefined, "General"],
    ["en", "tools", undefined, "tools"],
    ["en", "tools.pen.size", undefined, "tools.pen.size"],
    ["en", "tools.nothing", undefined, "tools.nothing"],
    ["en", "tools.constructor", undefined, "tools.constructor"],
    ["en", "toString", undefined, "toString"],
    ["en", "", undefined, ""],
    ["en", "pages.pageNow", { n: 2, total: 5 }, "Page 2/5"],
    ["zh-CN", "pages.pageNow", { n: 2, total: 5 }, "第 2/5 页"],
    ["en", "pages.pageNow", { n: 2 }, "Page 2/{total}"],
    ["en", "pages.pageN", { n: 3, unused: "x" }, "Page 3"],
    ["en", "pages.exportedTo", { path: "C:\\a$&b$$c$1.png" }, "Exported: C:\\a$&b$$c$1.png"],
    ["en", "pages.pageNow", { n: "{total}", total: 5 }, "Page {total}/5"],
    ["en", "toolbar.shortcutTooltip", { label: "{shortcut}", shortcut: "Ctrl+Z" }, "{shortcut} (Ctrl+Z)"],
    ["en", "tools.pen", { pen: "x" }, "Pen"],
  ])("%s %s %j", (code, key, params, text) => {
    locale.set(code as "en" | "zh-CN");
    expect(t(key, params)).toBe(text);
  });
});

describe("page language", () => {
  it.each<[string | null, string | undefined, string]>([
    [null, "zh-TW", "zh-CN"],
    [null, "zh", "zh-CN"],
    [null, "zh-CN", "zh-CN"],
    [null, "en-GB", "en"],
    [null, "fr", "en"],
    [null, undefined, "en"],
    ["fr", "zh-CN", "zh-CN"],
    ["fr", "en-US", "en"],
    ["en", "zh-CN", "en"],
    ["zh-CN", "en-US", "zh-CN"],
  ])("stored %j, browser %j: %s", (stored, browser, expected) => {
    expect(pickInitialLocale(stored, browser)).toBe(expected);
  });

  it("setLocale switches, stores and ignores codes without a table", () => {
    setLocale("zh-CN");
    expect(locale.value).toBe("zh-CN");
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("zh-CN");
    localStorage.clear();
    setLocale("de");
    expect(locale.value).toBe("zh-CN");
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBeNull();
    expect(availableLocales).toEqual(["zh-CN", "en"]);
  });

  it("setLocale switches this page even when storing fails, and tells the caller", () => {
    vi.stubGlobal("localStorage", {
      getItem: () => null,
      setItem: () => {
        throw new DOMException("full", "QuotaExceededError");
      },
    });
    expect(() => setLocale("zh-CN")).toThrow("full");
    expect(locale.value).toBe("zh-CN");
  });

  it("the configuration's language counts only until the user chooses one", () => {
    applyConfigLocale("zh-CN");
    expect(locale.value).toBe("zh-CN");
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBeNull();
    applyConfigLocale("de");
    applyConfigLocale(null);
    applyConfigLocale();
    expect(locale.value).toBe("zh-CN");
    setLocale("en");
    applyConfigLocale("zh-CN"); // a later "config-changed" changes nothing
    expect(locale.value).toBe("en");
  });

  it("an unreadable storage counts as nothing stored", () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, "en");
    vi.stubGlobal("localStorage", {
      getItem: () => {
        throw new DOMException("denied", "SecurityError");
      },
    });
    applyConfigLocale("zh-CN");
    expect(locale.value).toBe("zh-CN");
  });

  it.each<[string, StorageEventInit, string]>([
    ["a choice in another window", { key: LOCALE_STORAGE_KEY, newValue: "zh-CN" }, "zh-CN"],
    ["a removal", { key: LOCALE_STORAGE_KEY, newValue: null }, "en"],
    ["a code without a table", { key: LOCALE_STORAGE_KEY, newValue: "fr" }, "en"],
    ["another key", { key: "tindrelo-toolbar-position", newValue: "zh-CN" }, "en"],
    ["storage cleared", { key: null, newValue: null }, "en"],
  ])("storage event: %s", (_case, init, expected) => {
    window.dispatchEvent(new StorageEvent("storage", init));
    expect(locale.value).toBe(expected);
  });
});

describe("useI18n", () => {
  it("re-renders every user at once and keeps the document language in step", () => {
    const root = document.createElement("div");
    function Label({ id }: { id: string }) {
      const { t } = useI18n();
      return <span id={id}>{t("tools.eraser")}</span>;
    }
    act(() => render(<><Label id="a" /><Label id="b" /></>, root));
    expect(root.textContent).toBe("EraserEraser");
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: LOCALE_STORAGE_KEY, newValue: "zh-CN" })));
    expect(root.textContent).toBe("橡皮擦橡皮擦");
    expect(document.documentElement.lang).toBe("zh-CN");
    act(() => render(null, root));
  });
});
