import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge, type MockHandler } from "../../bridge/mock";
import { nativeConfig, type NativeConfig } from "../../config/testing/nativeConfig";
import { locale, LOCALE_STORAGE_KEY } from "../../i18n";
import SettingsView from "./SettingsView";

const GENERAL = {
  theme: "dark",
  dragMode: "off",
  eraserMode: "stroke",
  laserMode: "trail",
  angleSnapStep: 15,
  autoStart: true,
  preserveDrawings: false,
  whiteboardPreserveDrawings: true,
  autoRevertToPen: false,
  inkTaper: true,
  defaultEntryMode: "screen",
  whiteboardBackground: "white",
  extraKey: "kept",
};
const SHORTCUTS = {
  toggleDrawing: "Ctrl+Shift+A",
  clearDrawing: "Ctrl+Shift+C",
  togglePenetration: "Ctrl+Shift+X",
  screenshot: "Alt+S",
  pinFromClipboard: "Alt+D",
};

let mock: MockBridge;
let root: HTMLElement;
let stored: NativeConfig;
let initialGeneral: Record<string, unknown>;
let listed: { id: number; strokes: number }[] = [];

function mount(hash: string, handlers: Record<string, MockHandler> = {}, general: Record<string, unknown> = {}): void {
  window.location.hash = hash;
  stored = nativeConfig({ general: { ...GENERAL, ...general }, shortcuts: SHORTCUTS });
  initialGeneral = structuredClone(stored.general);
  mock = installMockBridge({
    label: "settings",
    handlers: {
      get_config: () => structuredClone(stored),
      save_general: (args) => {
        stored.general = args.general as Record<string, unknown>;
        return null;
      },
      apply_app_theme: () => null,
      is_portable: () => false,
      supports_autostart: () => true,
      "plugin:autostart|is_enabled": () => true,
      "plugin:autostart|enable": () => null,
      "plugin:autostart|disable": () => null,
      "plugin:app|version": () => "1.2.11",
      check_autosave: () => null,
      list_snapshots: () => [],
      ...handlers,
    },
  });
  act(() => render(<SettingsView />, root));
}

const $ = <T extends Element = HTMLElement>(selector: string) => root.querySelector<T>(selector);
const $$ = (selector: string) => [...root.querySelectorAll<HTMLElement>(selector)];

async function settled(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await act(async () => {
      await mock.settle();
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

function click(element: Element | null): Promise<void> {
  expect(element).not.toBeNull();
  act(() => (element as HTMLElement).click());
  return settled();
}

function savedChanges(): Record<string, unknown>[] {
  return mock.callsOf("save_general").map((call) => {
    const general = call.args.general as Record<string, unknown>;
    return Object.fromEntries(Object.entries(general).filter(([key, value]) => JSON.stringify(initialGeneral[key]) !== JSON.stringify(value)));
  });
}

beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  document.documentElement.className = "settings";
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  mock.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("tabs", () => {
  it("starts on the tab of the address and follows switch-tab", async () => {
    mount("#settings/snapshots");
    await settled();
    expect($("[data-active-tab]")?.dataset.activeTab).toBe("snapshots");
    await act(async () => {
      mock.emitFromNative("switch-tab", "about");
      await mock.settle();
    });
    await settled();
    expect($("[data-active-tab]")?.dataset.activeTab).toBe("about");
    mock.emitFromNative("switch-tab", "nowhere");
    await settled();
    expect($("[data-active-tab]")?.dataset.activeTab).toBe("about");
  });
});

describe("general tab", () => {
  it("takes the configured language when this web view has no page choice", async () => {
    const before = locale.value;
    localStorage.removeItem(LOCALE_STORAGE_KEY);
    try {
      mount("#settings", {}, { locale: "zh-CN" });
      await settled();
      expect(locale.value).toBe("zh-CN");
      expect($('[data-tab="general"]')?.textContent).toBe("常规");
    } finally {
      act(() => locale.set(before));
    }
  });

  it.each([
    ['[data-setting="theme"] [data-value="light"]', { theme: "light" }],
    ['[data-setting="dragMode"] [data-value="modifier"]', { dragMode: "modifier" }],
    ['[data-setting="eraserMode"] [data-value="object"]', { eraserMode: "object" }],
    ['[data-setting="laserMode"] [data-value="writing"]', { laserMode: "writing" }],
    ['[data-setting="autoRevertToPen"]', { autoRevertToPen: true }],
    ['[data-setting="inkTaper"]', { inkTaper: false }],
    ['[data-setting="defaultEntryMode"] [data-value="whiteboard"]', { defaultEntryMode: "whiteboard" }],
    ['[data-setting="whiteboardBackground"] [data-value="black"]', { whiteboardBackground: "black" }],
    ['[data-setting="preserveDrawings"]', { preserveDrawings: true }],
    ['[data-setting="whiteboardPreserveDrawings"]', { whiteboardPreserveDrawings: false }],
  ])("%s saves exactly that key, keeping the rest", async (selector, change) => {
    mount("#settings");
    await settled();
    await click($(selector));
    expect(savedChanges()).toEqual([change]);
    expect(stored.general.extraKey).toBe("kept");
  });

  it("saves nothing when the shown value is chosen again", async () => {
    mount("#settings");
    await settled();
    await click($('[data-setting="eraserMode"] [data-value="stroke"]'));
    expect(mock.callsOf("save_general")).toHaveLength(0);
  });

  it("applies a chosen theme to the page and the native window", async () => {
    mount("#settings");
    await settled();
    await click($('[data-setting="theme"] [data-value="light"]'));
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(mock.callsOf("apply_app_theme").at(-1)?.args).toEqual({ preference: "light" });
  });

  it("clamps the snap step while typing and falls back to the stored value on an empty field", async () => {
    mount("#settings");
    await settled();
    const field = $<HTMLInputElement>('[data-setting="angleSnapStep"]')!;
    act(() => {
      field.value = "120";
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(field.value).toBe("90");
    act(() => {
      field.dispatchEvent(new FocusEvent("blur"));
    });
    await settled();
    expect(savedChanges()).toEqual([{ angleSnapStep: 90 }]);

    act(() => {
      field.value = "";
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(field.value).toBe("");
    act(() => {
      field.dispatchEvent(new FocusEvent("blur"));
    });
    await settled();
    expect(field.value).toBe("90");
    expect(mock.callsOf("save_general")).toHaveLength(1);
  });

  it("shows the system's autostart state and writes it into the configuration", async () => {
    mount("#settings", { "plugin:autostart|is_enabled": () => false });
    await settled();
    expect($('[data-setting="autoStart"]')?.getAttribute("aria-checked")).toBe("false");
    expect(savedChanges()).toEqual([{ autoStart: false }]);
  });

  it("leaves a portable copy's autostart alone", async () => {
    mount("#settings", { is_portable: () => true, "plugin:autostart|is_enabled": () => false });
    await settled();
    expect(mock.callsOf("plugin:autostart|is_enabled")).toHaveLength(0);
    await click($('[data-setting="autoStart"]'));
    expect(mock.callsOf("plugin:autostart|disable")).toHaveLength(0);
    expect(mock.callsOf("save_general")).toHaveLength(0);
  });

  it("toggles autostart through the facility, then saves; a failure shows its message", async () => {
    mount("#settings", { "plugin:autostart|disable": () => Promise.reject("denied") });
    await settled();
    await click($('[data-setting="autoStart"]'));
    expect(mock.callsOf("plugin:autostart|disable")).toHaveLength(1);
    expect(mock.callsOf("save_general")).toHaveLength(0);
    expect($('[role="alert"]')?.textContent).toMatch(/disable/i);
  });

  it("takes every value again from config-changed", async () => {
    mount("#settings");
    await settled();
    mock.emitFromNative("config-changed", { general: { ...GENERAL, eraserMode: "object" } });
    await settled();
    expect($('[data-setting="eraserMode"] [data-value="object"]')?.getAttribute("aria-checked")).toBe("true");
  });
});

describe("snapshots tab", () => {
  const rows = () => $$(".snapshot-row");
  const DRAWING = JSON.stringify([
    { tool: "pen", color: "#FF0000", lineWidth: 3, opacity: 1, points: [{ x: 1, y: 1 }, { x: 30, y: 30 }] },
  ]);

  it("lists ids, counts and PNG thumbnails from one call and reads a drawing only when it is restored", async () => {
    mount("#settings/snapshots", {
      list_snapshots: () => [
        { id: 1700000000, strokes: 3, thumb: "data:image/png;base64,iVBOR" },
        { id: 1700000100, strokes: 5, thumb: "data:image/svg+xml;base64,PHN2Zz4=" },
      ],
      read_snapshot: (args) => {
        if (args.id === 1700000000) throw "unreadable";
        return { id: args.id, strokes: 5, data: DRAWING, thumb: "" };
      },
    });
    await settled();
    expect(rows().map((row) => row.dataset.snapshot)).toEqual(["1700000100", "1700000000"]);
    expect(mock.callsOf("list_snapshots").map((call) => call.args)).toEqual([{ thumbs: true }]);
    expect(mock.callsOf("read_snapshot")).toEqual([]);
    expect(root.querySelectorAll("img.thumb")).toHaveLength(1);
    const [readable, broken] = rows();

    // A snapshot whose drawing can no longer be read stays listed; restoring it says why not.
    await click(broken.querySelector('[data-action="restore"]'));
    expect(mock.callsOf("plugin:event|emit")).toEqual([]);
    expect($(".settings-message")?.textContent).toBe("unreadable");

    await click(readable.querySelector('[data-action="restore"]'));
    expect(mock.callsOf("read_snapshot").map((call) => call.args)).toEqual([{ id: 1700000000 }, { id: 1700000100 }]);
    expect(mock.callsOf("plugin:event|emit").at(-1)?.args).toMatchObject({
      event: "scorvel:restore-snapshot",
      payload: { data: DRAWING, id: 1700000100 },
    });
    expect($(".settings-message")?.textContent).toBe("Restored to the canvas. Use the toggle shortcut to view it.");
  });

  it.each([
    ["a cut-off file", DRAWING.slice(0, 40)],
    ["no drawing", '{"v":1}'],
  ])("says a snapshot holding %s cannot be restored instead of reporting it restored", async (_, data) => {
    mount("#settings/snapshots", {
      check_autosave: () => ({ id: 7, strokes: 1 }),
      list_snapshots: () => [{ id: 7, strokes: 1 }],
      read_snapshot: () => ({ id: 7, strokes: 1, data, thumb: "" }),
      clear_autosave: () => null,
    });
    await settled();
    await click(rows()[0].querySelector('[data-action="restore"]'));
    await click($('[data-action="autosave-restore"]'));
    expect(mock.callsOf("plugin:event|emit")).toEqual([]);
    expect(mock.callsOf("clear_autosave")).toEqual([]);
    expect($(".settings-message")?.textContent).toBe("This snapshot is damaged and cannot be restored.");
  });

  it("removes every row of a deleted id", async () => {
    mount("#settings/snapshots", {
      list_snapshots: () => [
        { id: 5, strokes: 1 },
        { id: 5, strokes: 1 },
        { id: 6, strokes: 2 },
      ],
      read_snapshot: (args) => ({ id: args.id, strokes: 1, data: "{}", thumb: "" }),
      delete_snapshot: () => true,
    });
    await settled();
    expect(rows()).toHaveLength(3);
    await click(rows()[1].querySelector('[data-action="delete"]'));
    expect(rows().map((row) => row.dataset.snapshot)).toEqual(["6"]);
  });

  // A row deleted under the pointer leaves its place empty, and a list loaded meanwhile waits, so
  // the row below does not move up under the pointer: the next click there acts on nothing, not
  // on another snapshot. Once the pointer has left the list, it closes up.
  it("holds the list still under the pointer after a delete until the pointer leaves it", async () => {
    let stored = [{ id: 9, strokes: 1 }, { id: 8, strokes: 2 }, { id: 7, strokes: 3 }];
    mount("#settings/snapshots", {
      list_snapshots: () => stored,
      read_snapshot: (args) => ({ id: args.id, strokes: 1, data: DRAWING, thumb: "" }),
      delete_snapshot: (args) => {
        stored = stored.filter((row) => row.id !== args.id);
        return true;
      },
    });
    await settled();
    const list = $(".snapshot-rows")!;
    act(() => void list.dispatchEvent(new PointerEvent("pointerenter")));
    await click(rows()[0].querySelector('[data-action="delete"]'));
    const shown = () => rows().map((row) => [row.dataset.snapshot, row.dataset.removed === "true"]);
    expect(shown()).toEqual([["9", true], ["8", false], ["7", false]]);
    // The emptied place takes no click; the row that was below stays where it was.
    expect(rows()[0].querySelectorAll("button:disabled")).toHaveLength(2);
    stored = [{ id: 10, strokes: 4 }, ...stored];
    act(() => void mock.emitFromNative("scorvel:snapshots-changed", null));
    await settled();
    expect(shown()).toEqual([["9", true], ["8", false], ["7", false]]);

    act(() => void list.dispatchEvent(new PointerEvent("pointerleave")));
    await settled();
    expect(shown()).toEqual([["10", false], ["8", false], ["7", false]]);
    expect(mock.callsOf("plugin:event|emit")).toEqual([]);
  });

  it("restores the autosave: read, restore, then clear and hide the banner", async () => {
    mount("#settings/snapshots", {
      check_autosave: () => ({ id: 9, strokes: 4 }),
      list_snapshots: () => [{ id: 9, strokes: 4 }],
      read_snapshot: () => ({ id: 9, strokes: 4, data: DRAWING, thumb: "" }),
      clear_autosave: () => null,
    });
    await settled();
    expect($(".autosave-banner")?.textContent).toContain("4");
    await click($('[data-action="autosave-restore"]'));
    const order = mock.calls.map((call) => call.cmd).filter((cmd) => ["read_snapshot", "plugin:event|emit", "clear_autosave"].includes(cmd));
    const emitted = order.indexOf("plugin:event|emit");
    expect(order.slice(emitted - 1, emitted + 2)).toEqual(["read_snapshot", "plugin:event|emit", "clear_autosave"]);
    expect($(".autosave-banner")).toBeNull();
  });

  it("follows every save: after a restore the list shows the save it made and not the snapshot it pruned", async () => {
    let stored = [{ id: 1700000100, strokes: 2 }, { id: 1700000000, strokes: 1 }];
    mount("#settings/snapshots", {
      list_snapshots: () => stored,
      read_snapshot: (args) => ({ id: args.id, strokes: 1, data: DRAWING, thumb: "" }),
    });
    await settled();
    expect(rows().map((row) => row.dataset.snapshot)).toEqual(["1700000100", "1700000000"]);
    // The overlay keeps the drawing the restore replaces; the store prunes the oldest for it.
    await click(rows()[0].querySelector('[data-action="restore"]'));
    stored = [{ id: 1700000200, strokes: 3 }, { id: 1700000100, strokes: 2 }];
    act(() => void mock.emitFromNative("scorvel:snapshots-changed", null));
    await settled();
    expect(rows().map((row) => row.dataset.snapshot)).toEqual(["1700000200", "1700000100"]);
    expect($(".settings-message")?.textContent).toBe("Restored to the canvas. Use the toggle shortcut to view it.");
  });

  it("restoring the autosave from its row also takes it off the banner", async () => {
    mount("#settings/snapshots", {
      check_autosave: () => ({ id: 9, strokes: 4 }),
      list_snapshots: () => [{ id: 9, strokes: 4 }, { id: 8, strokes: 1 }],
      read_snapshot: (args) => ({ id: args.id, strokes: 4, data: DRAWING, thumb: "" }),
      clear_autosave: () => null,
    });
    await settled();
    await click(rows()[1].querySelector('[data-action="restore"]'));
    expect([$(".autosave-banner") !== null, mock.callsOf("clear_autosave").length]).toEqual([true, 0]);
    await click(rows()[0].querySelector('[data-action="restore"]'));
    expect([$(".autosave-banner") !== null, mock.callsOf("clear_autosave").length]).toEqual([false, 1]);
  });

  describe("the autosave banner goes with its snapshot", () => {
    const AUTOSAVE = { id: 9, strokes: 4 };
    const NOT_FOUND = "快照不存在或已被清理";
    it.each<[string, () => Promise<void>, string]>([
      ["its row is deleted", () => click(rows()[0].querySelector('[data-action="delete"]')), ""],
      [
        "another window's save prunes it",
        async () => {
          listed = [];
          act(() => void mock.emitFromNative("scorvel:snapshots-changed", null));
          await settled();
        },
        "",
      ],
      [
        "Restore finds it gone",
        async () => {
          listed = [];
          await click($('[data-action="autosave-restore"]'));
        },
        "This snapshot no longer exists; it may have been cleaned up.",
      ],
    ])("%s", async (_case, act_, message) => {
      listed = [AUTOSAVE];
      mount("#settings/snapshots", {
        // The store answers from what is listed, as the native side does.
        check_autosave: () => (listed.some((meta) => meta.id === AUTOSAVE.id) ? AUTOSAVE : null),
        list_snapshots: () => listed,
        read_snapshot: (args) => (listed.some((meta) => meta.id === args.id) ? { ...AUTOSAVE, data: DRAWING, thumb: "" } : Promise.reject(NOT_FOUND)),
        delete_snapshot: () => {
          listed = [];
          return true;
        },
        clear_autosave: () => null,
      });
      await settled();
      expect($(".autosave-banner")).not.toBeNull();
      await act_();
      expect($(".autosave-banner")).toBeNull();
      expect($(".settings-message")?.textContent ?? "").toBe(message);
    });
  });
});

describe("shortcuts tab", () => {
  function key(init: KeyboardEventInit): Promise<void> {
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
    });
    return settled();
  }

  it("records Ctrl+Shift+1 from the physical key and saves all five", async () => {
    mount("#settings/shortcuts", { save_shortcuts: () => ({ ok: true, failed: [] }) });
    await settled();
    await click($('[data-shortcut="screenshot"] [data-action="edit"]'));
    await key({ key: "a", code: "KeyA" });
    expect(mock.callsOf("save_shortcuts")).toHaveLength(0);
    await key({ key: "!", code: "Digit1", ctrlKey: true, shiftKey: true });
    expect(mock.callsOf("save_shortcuts").at(-1)?.args).toEqual({ shortcuts: { ...SHORTCUTS, screenshot: "Ctrl+Shift+1" } });
    expect($(".settings-message")?.dataset.type).toBe("success");
  });

  it("clearing with Delete saves and shows a conflict, reading the stored texts back", async () => {
    mount("#settings/shortcuts", { save_shortcuts: () => ({ ok: false, failed: ["Alt+S"] }) });
    await settled();
    await click($('[data-shortcut="screenshot"] [data-action="edit"]'));
    await key({ key: "Delete", code: "Delete" });
    expect(mock.callsOf("save_shortcuts").at(-1)?.args).toEqual({ shortcuts: { ...SHORTCUTS, screenshot: "" } });
    expect($(".settings-message")?.dataset.type).toBe("error");
    expect($(".settings-message")?.textContent).toContain("Alt+S");
    expect($('[data-shortcut="screenshot"] .keycaps')?.textContent).toContain("S");
  });

  it("suspends the global shortcuts while a row listens and brings them back however it ends", async () => {
    mount("#settings/shortcuts", { save_shortcuts: () => ({ ok: true, failed: [] }) });
    await settled();
    const listening = () =>
      mock.calls
        .filter((call) => call.cmd === "plugin:event|emit" && call.args.event === "shortcut-recorder-listening")
        .map((call) => call.args.payload);
    await click($('[data-shortcut="screenshot"] [data-action="edit"]'));
    expect(listening()).toEqual([true]);
    await key({ key: "Escape", code: "Escape" });
    expect(listening()).toEqual([true, false]);
    // Alt+S is the screenshot's own combination: with the shortcuts suspended it reaches the row.
    await click($('[data-shortcut="toggleDrawing"] [data-action="edit"]'));
    await key({ key: "s", code: "KeyS", altKey: true });
    expect(listening()).toEqual([true, false, true, false]);
    expect(mock.callsOf("save_shortcuts").at(-1)?.args).toEqual({ shortcuts: { ...SHORTCUTS, toggleDrawing: "Alt+S" } });
  });

  it("restores the configuration's defaults", async () => {
    mount("#settings/shortcuts", { save_shortcuts: () => ({ ok: true, failed: [] }) });
    stored.shortcuts = { ...SHORTCUTS, toggleDrawing: "Ctrl+Alt+Q", screenshot: "" };
    await settled();
    await click($('[data-action="restore-defaults"]'));
    expect(mock.callsOf("save_shortcuts")[0].args.shortcuts).toEqual(nativeConfig().shortcuts);
    expect($('[data-shortcut="toggleDrawing"] .keycaps')?.textContent).toBe("Ctrl+Shift+A");
  });
});

describe("help tab", () => {
  it("shows the configured global shortcuts, and says when one is not set", async () => {
    mount("#settings/help");
    stored.shortcuts = { ...SHORTCUTS, toggleDrawing: "Ctrl+Alt+Q", screenshot: "" };
    await settled();
    const row = (label: string, part: string) => $(`[data-card="globalShortcuts"] [data-row="${label}"] ${part}`)?.textContent;
    expect(row("toggleAnnotation", ".keycaps")).toBe("Ctrl+Alt+Q");
    expect(row("screenshot", ".help-desc")).toBe("Not set");
    expect(row("pin", ".keycaps")).toBe("Alt+D");
  });

  it("tells that a pin's keys work on the pin clicked last, and lists every one of them", async () => {
    mount("#settings/help");
    await settled();
    const row = (label: string, part: string) => $(`[data-card="pinWindow"] [data-row="${label}"] ${part}`)?.textContent;
    expect(row("pinKeys", ".help-desc")).toBe("Click the pin first");
    expect(row("pinLock", ".keycaps")).toBe("L");
    expect(row("pinCopy", ".keycaps")).toBe("Ctrl+C");
    expect(row("pinClose", ".keycaps")).toBe("Esc");
  });

  it("says where the online help is when no browser opens", async () => {
    mount("#settings/help", { open_url: () => Promise.reject("Failed to launch the default handler") });
    await settled();
    expect($('[data-message="online-help-failed"]')).toBeNull();
    await click($('[data-action="open-online-help"]'));
    expect($('[data-message="online-help-failed"]')?.textContent).toBe("No browser opened. The online help is at https://vumo.com/scorvel/help");
  });
});

describe("diagnostics tab", () => {
  it("exports the trimmed description, and hints to reproduce first when nothing happened and the dialog was cancelled", async () => {
    mount("#settings/diagnostics", {
      get_diagnostics_summary: () => ({ sinceLaunch: 0 }),
      export_diagnostics: () => null,
    });
    await settled();
    const field = $<HTMLTextAreaElement>('[data-field="description"]')!;
    act(() => {
      field.value = `  ${"z".repeat(600)}`;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect($('[data-field="counter"]')?.textContent).toBe("500/500");
    await click($('[data-action="export"]'));
    expect(mock.callsOf("export_diagnostics")[0].args).toEqual({ description: "z".repeat(498) });
    expect($(".settings-message")?.dataset.type).toBe("warn");
  });
});
