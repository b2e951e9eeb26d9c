import { afterEach, describe, expect, it } from "vitest";
import { locale, t } from "./index";
import { NATIVE_TEXT_KEYS, nativeErrorText } from "./nativeTexts";

// The native sources, read as text: every Chinese text they hold is either shown by the native
// side itself in its own language (the files below) or reaches a page and needs an entry here.
const sources = import.meta.glob("../../../src/**/*.{h,cpp}", { query: "?raw", import: "default", eager: true }) as Record<string, string>;

// Texts the native side shows itself, chosen by its own language flag, or writes for support.
const NATIVE_ONLY = [
  "src/lib/tray.cpp", // tray menu and tooltip
  "src/config/native_language.cpp", // the settings window's title
  "src/pin/pin_commands.cpp", // the pin's save dialog
  "src/pin/clipboard_pin.cpp", // its message box title
  "src/capture/start.cpp", // its message box title
  "src/shortcuts/shortcut_keys.h", // the actions' names in either language
  "src/diagnostics/issue_report.cpp", // the support report, in both languages at once
  "src/manifest/app_manifest.cpp", // the program's description
];

const HAN = /[\u4e00-\u9fff]/;

/** The string literals holding Chinese in a C++ source, comments left out. */
function chineseLiterals(source: string): string[] {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\/\/[^\n]*/g, "");
  return [...code.matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((m) => m[1]).filter((text) => HAN.test(text));
}

afterEach(() => locale.set("en"));

describe("native texts", () => {
  const found = Object.entries(sources).flatMap(([path, source]) => {
    const file = path.replace(/^(\.\.\/)+/, "");
    return NATIVE_ONLY.includes(file) ? [] : chineseLiterals(source).map((text) => [file, text] as const);
  });

  it("the native sources are read", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(100);
    expect(found.length).toBeGreaterThan(0);
  });

  it("every fixed native text a page can show has an entry", () => {
    const missing = found.filter(([, text]) => NATIVE_TEXT_KEYS[text] === undefined);
    expect(missing).toEqual([]);
  });

  it("every entry names a native text and a text in both languages", () => {
    const texts = new Set(found.map(([, text]) => text));
    for (const [native, key] of Object.entries(NATIVE_TEXT_KEYS)) {
      expect(texts.has(native), native).toBe(true);
      for (const code of ["en", "zh-CN"] as const) {
        locale.set(code);
        expect(t(key), `${code} ${key}`).not.toBe(key);
      }
    }
  });

  it.each<[string, unknown, string]>([
    ["a fixed text", "快照不存在或已被清理", "This snapshot no longer exists; it may have been cleaned up."],
    ["a fixed text in an Error", new Error("未找到目标窗口"), "No window found where you clicked"],
    ["a fixed text with its detail", "快照读取失败: Permission denied", "Cannot read this snapshot: Permission denied"],
    ["any other text as it stands", "IO error: disk full", "IO error: disk full"],
  ])("in English: %s", (_case, error, shown) => {
    expect(nativeErrorText(error)).toBe(shown);
  });

  it("follows the page's language", () => {
    locale.set("zh-CN");
    expect(nativeErrorText("快照读取失败: x")).toBe("快照读取失败: x");
  });
});
