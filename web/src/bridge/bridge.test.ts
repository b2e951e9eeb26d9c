import { afterEach, describe, expect, it, vi } from "vitest";
import {
  emit,
  emitTo,
  getCurrentWindow,
  imageUrl,
  invoke,
  listen,
  LogicalPosition,
  LogicalSize,
  once,
  PhysicalPosition,
  PhysicalSize,
  type BridgeEvent,
  type NativeMessage,
  type ScorvelIpc,
} from "./index";
import { installMockBridge, type MockBridge } from "./mock";
import { KEY_MARK_WAIT_MS, NO_IPC_ERROR } from "./transport";
import { afterViewRenewal, RENEWAL_LIMIT_MS, requestViewReset, viewportSize, viewRenewing } from "./viewport";

let mock: MockBridge | null = null;

function setup(options?: Parameters<typeof installMockBridge>[0]): MockBridge {
  mock = installMockBridge(options);
  return mock;
}

afterEach(() => {
  mock?.uninstall();
  mock = null;
  vi.unstubAllGlobals();
});

describe("invoke", () => {
  it("matches replies to calls when they come back out of order", async () => {
    const gates = new Map<string, (value: string) => void>();
    setup({
      handlers: {
        slow: (args) => new Promise((resolve) => gates.set(String(args.name), resolve)),
      },
    });
    const a = invoke<string>("slow", { name: "a" });
    const b = invoke<string>("slow", { name: "b" });
    const c = invoke<string>("slow", { name: "c" });
    await vi.waitFor(() => expect(gates.size).toBe(3));
    gates.get("c")!("C");
    gates.get("a")!("A");
    await expect(c).resolves.toBe("C");
    await expect(a).resolves.toBe("A");
    gates.get("b")!("B");
    await expect(b).resolves.toBe("B");
  });

  it.each([
    ["unknown command", "get_nothing", undefined, "Command get_nothing not found"],
    ["error text", "save", () => { throw "Config error: disk full"; }, "Config error: disk full"],
    ["async rejection", "save", () => Promise.reject("IO error: denied"), "IO error: denied"],
  ])("rejects with the native error value (%s)", async (_case, cmd, handler, expected) => {
    setup({ handlers: handler ? { [cmd]: handler } : {} });
    await expect(invoke(cmd)).rejects.toBe(expected);
  });

  it("sends {} for missing args and passes args through unchanged", async () => {
    const m = setup({ handlers: { echo: (args) => args } });
    await expect(invoke("echo")).resolves.toEqual({});
    const args = { text: "a\"b\n", nested: { list: [1, null, true] } };
    await expect(invoke("echo", args)).resolves.toEqual(args);
    expect(m.calls).toEqual([
      { cmd: "echo", args: {} },
      { cmd: "echo", args },
    ]);
  });

  it("rejects, instead of hanging, when the args cannot be serialised", async () => {
    const m = setup({ handlers: { echo: (args) => args } });
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(invoke("echo", cyclic)).rejects.toBeInstanceOf(TypeError);
    expect(m.calls).toEqual([]);
    await expect(invoke("echo", { ok: 1 })).resolves.toEqual({ ok: 1 });
  });

  it("rejects when no host is present", async () => {
    delete window.__SCORVEL_IPC__;
    await expect(invoke("anything")).rejects.toBe(NO_IPC_ERROR);
    await expect(listen("x", () => {})).rejects.toBe(NO_IPC_ERROR);
    expect(getCurrentWindow().label).toBe("");
  });

  it("drains messages the host queued before the bridge took over", async () => {
    // Left over from an earlier load of the page: must not answer this load's first call.
    const stale: NativeMessage = { kind: "reply", id: 1, ok: true, value: "stale" };
    const posted: string[] = [];
    const ipc: ScorvelIpc = {
      label: "toolbar",
      deliver: null,
      pending: [stale, { kind: "event", event: "config-changed", payload: {} }] as NativeMessage[],
      postMessage: (text: string) => posted.push(text),
    };
    window.__SCORVEL_IPC__ = ipc;
    const call = invoke<string>("first");
    expect(ipc.pending).toEqual([]);
    expect(typeof ipc.deliver).toBe("function");
    expect(JSON.parse(posted[0]!)).toEqual({ id: 1, cmd: "first", args: {} });
    ipc.deliver!({ kind: "reply", id: 1, ok: true, value: "fresh" });
    await expect(call).resolves.toBe("fresh");
    delete window.__SCORVEL_IPC__;
  });

  it("ignores malformed or unknown host messages", async () => {
    const m = setup({ handlers: { ping: () => "pong" } });
    await expect(invoke("ping")).resolves.toBe("pong");
    const deliver = window.__SCORVEL_IPC__!.deliver!;
    for (const junk of [null, 42, "text", {}, { kind: "reply", id: 999, ok: true, value: 1 }, { kind: "event" }]) {
      expect(() => deliver(junk as NativeMessage)).not.toThrow();
    }
    await expect(invoke("ping")).resolves.toBe("pong");
    expect(m.callsOf("ping")).toHaveLength(2);
  });
});

describe("events", () => {
  it("registers with the host and fans one delivery out to every local handler", async () => {
    const m = setup();
    const seen: string[] = [];
    const un1 = await listen<number>("overlay-mode-changed", (e) => seen.push(`1:${e.event}:${e.payload}`));
    await listen<number>("overlay-mode-changed", (e) => seen.push(`2:${e.payload}`));
    await listen("other", () => seen.push("other"));
    expect(m.callsOf("plugin:event|listen")[0]!.args).toEqual({
      event: "overlay-mode-changed",
      target: { kind: "Any" },
    });
    expect(m.listenerIds("overlay-mode-changed")).toHaveLength(2);

    expect(m.emitFromNative("overlay-mode-changed", 2)).toBe(true);
    expect(seen).toEqual(["1:overlay-mode-changed:2", "2:2"]);

    const [firstId] = m.listenerIds("overlay-mode-changed");
    un1();
    un1();
    await m.settle();
    expect(m.callsOf("plugin:event|unlisten").map((c) => c.args)).toEqual([
      { event: "overlay-mode-changed", eventId: firstId },
    ]);
    m.emitFromNative("overlay-mode-changed", 3);
    expect(seen).toEqual(["1:overlay-mode-changed:2", "2:2", "2:3"]);
    expect(m.emitFromNative("nobody-listens", 1)).toBe(false);
  });

  it("keeps delivering to the other handlers when one throws", async () => {
    setup();
    const reported = vi.fn();
    vi.stubGlobal("reportError", reported);
    const got: unknown[] = [];
    await listen("e", () => {
      throw new Error("boom");
    });
    await listen("e", (e) => got.push(e.payload));
    mock!.emitFromNative("e", "x");
    expect(got).toEqual(["x"]);
    expect(reported).toHaveBeenCalledWith(expect.objectContaining({ message: "boom" }));
  });

  it("lets a handler unlisten itself during delivery", async () => {
    setup();
    const got: string[] = [];
    const un = await listen("e", () => {
      got.push("a");
      un();
    });
    await listen("e", () => got.push("b"));
    mock!.emitFromNative("e");
    mock!.emitFromNative("e");
    expect(got).toEqual(["a", "b", "b"]);
  });

  it("once runs its handler for the first event only and drops the listener", async () => {
    const m = setup();
    const handler = vi.fn();
    await once("capture-ended", handler);
    m.emitFromNative("capture-ended", { generation: 1 });
    m.emitFromNative("capture-ended", { generation: 2 });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith({ event: "capture-ended", payload: { generation: 1 } });
    await m.settle();
    expect(m.listenerIds("capture-ended")).toEqual([]);
  });

  it("does not register a handler when the host refuses the listener", async () => {
    const m = setup({
      handlers: {
        "plugin:event|listen": () => {
          throw "Command plugin:event|listen not allowed by ACL";
        },
      },
    });
    const handler = vi.fn();
    await expect(listen("e", handler)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    m.handle("plugin:event|listen", () => 7);
    await listen("f", () => {});
    window.__SCORVEL_IPC__!.deliver!({ kind: "event", event: "e", payload: 1 });
    expect(handler).not.toHaveBeenCalled();
  });

  describe("after the keys typed before them", () => {
    const mark = (type = "keydown") =>
      window.dispatchEvent(new KeyboardEvent(type, { key: "Unidentified", ctrlKey: true, shiftKey: true, altKey: true, cancelable: true }));
    const deliver = (event: string, marks?: number) =>
      window.__SCORVEL_IPC__!.deliver!({ kind: "event", event, payload: null, ...(marks === undefined ? {} : { marks }) });
    const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

    it("waits for the key marks it names, in order, and the marks are no key of the page's", async () => {
      setup();
      const got: string[] = [];
      for (const name of ["a", "b", "c"]) await listen(name, () => got.push(name));
      const pageKeys: string[] = [];
      const onKey = (e: KeyboardEvent) => pageKeys.push(`${e.type} ${e.key}`);
      window.addEventListener("keydown", onKey, true);
      window.addEventListener("keyup", onKey, true);

      deliver("a", 1);
      deliver("b"); // names no mark, but comes after one that waits
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
      await tick();
      expect(got).toEqual([]);
      mark();
      mark("keyup");
      expect(got).toEqual([]); // not inside the mark's own turn
      await tick();
      expect(got).toEqual(["a", "b"]);
      deliver("c", 1); // seen already
      expect(got).toEqual(["a", "b", "c"]);
      expect(pageKeys).toEqual(["keydown x"]);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKey, true);
    });

    it("holds a DOM event sent after typed keys in its place among the events", async () => {
      setup();
      const got: string[] = [];
      for (const name of ["a", "b"]) await listen(name, () => got.push(name));
      const onDom = (e: Event) => got.push(`dom ${JSON.stringify((e as CustomEvent).detail)}`);
      window.addEventListener("tindrela-capture-prepare", onDom);
      let typed = "";
      const onKey = (e: KeyboardEvent) => (typed += e.key);
      window.addEventListener("keydown", onKey);
      try {
        const dom = (marks: number, generation: number) =>
          window.__SCORVEL_IPC__!.deliver!({ kind: "dom", event: "tindrela-capture-prepare", detail: { generation }, marks });
        deliver("a", 1);
        dom(2, 7);
        deliver("b", 2);
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "q" }));
        mark();
        await tick();
        expect(got).toEqual(["a"]);
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "u" }));
        mark();
        expect(got).toEqual(["a"]);
        await tick();
        expect(typed).toBe("qu");
        expect(got).toEqual(["a", 'dom {"generation":7}', "b"]);
        dom(2, 8); // its keys seen already: at once
        expect(got.at(-1)).toBe('dom {"generation":8}');
      } finally {
        window.removeEventListener("tindrela-capture-prepare", onDom);
        window.removeEventListener("keydown", onKey);
      }
    });

    it("tells the host once it acted on every message that named marks, and only then", async () => {
      setup();
      const log: string[] = [];
      window.__SCORVEL_IPC__!.marksActed = (marks) => log.push(`acted ${marks}`);
      for (const name of ["a", "b"]) await listen(name, () => log.push(name));
      deliver("a", 1);
      deliver("b", 2);
      mark();
      await tick();
      expect(log).toEqual(["a"]); // b still waits for its mark: the pointer too
      mark();
      await tick();
      expect(log).toEqual(["a", "b", "acted 2"]);
      // A reply is never held, but the host hears of its marks only once the page has seen them:
      // an event naming them meanwhile waits for them.
      window.__SCORVEL_IPC__!.deliver!({ kind: "reply", id: 999, ok: true, value: null, marks: 3 });
      deliver("a", 3);
      await tick();
      expect(log).toEqual(["a", "b", "acted 2"]);
      mark();
      await tick();
      expect(log).toEqual(["a", "b", "acted 2", "a", "acted 3"]);
    });

    it("gives up on a mark that never comes and counts on from it", async () => {
      setup();
      const got: string[] = [];
      for (const name of ["a", "b"]) await listen(name, () => got.push(name));
      vi.useFakeTimers();
      try {
        deliver("a", 2);
        mark();
        await vi.advanceTimersByTimeAsync(KEY_MARK_WAIT_MS - 1);
        expect(got).toEqual([]);
        await vi.advanceTimersByTimeAsync(1);
        expect(got).toEqual(["a"]);
        deliver("b", 2);
        expect(got).toEqual(["a", "b"]);
      } finally {
        vi.useRealTimers();
      }
    });
  });

  it("emit reaches this page; emitTo only the window named", async () => {
    const m = setup({ label: "toolbar" });
    const got: unknown[] = [];
    await listen<unknown>("toolbar-action", (e: BridgeEvent<unknown>) => got.push(e.payload));

    await emit("toolbar-action", { type: "undo" });
    await emitTo("overlay", "toolbar-action", "not-for-me");
    await emitTo("toolbar", "toolbar-action", "mine");
    await emit("toolbar-action");

    expect(got).toEqual([{ type: "undo" }, "mine", null]);
    expect(m.calls.slice(1).map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:event|emit", { event: "toolbar-action", payload: { type: "undo" } }],
      ["plugin:event|emit_to", { target: "overlay", event: "toolbar-action", payload: "not-for-me" }],
      ["plugin:event|emit_to", { target: "toolbar", event: "toolbar-action", payload: "mine" }],
      ["plugin:event|emit", { event: "toolbar-action", payload: null }],
    ]);
  });
});

describe("window", () => {
  it.each([
    ["outerPosition", (w) => w.outerPosition(), "outer_position", {}],
    ["outerSize", (w) => w.outerSize(), "outer_size", {}],
    ["innerSize", (w) => w.innerSize(), "inner_size", {}],
    ["scaleFactor", (w) => w.scaleFactor(), "scale_factor", {}],
    ["setPosition physical", (w) => w.setPosition(new PhysicalPosition(-1920, 40)), "set_position",
      { value: { type: "Physical", x: -1920, y: 40 } }],
    ["setPosition logical", (w) => w.setPosition(new LogicalPosition(10.5, 20)), "set_position",
      { value: { type: "Logical", x: 10.5, y: 20 } }],
    ["setSize physical", (w) => w.setSize(new PhysicalSize(300, 200)), "set_size",
      { value: { type: "Physical", width: 300, height: 200 } }],
    ["setSize logical", (w) => w.setSize(new LogicalSize(150, 100)), "set_size",
      { value: { type: "Logical", width: 150, height: 100 } }],
    ["setFocus", (w) => w.setFocus(), "set_focus", {}],
    ["startDragging", (w) => w.startDragging(), "start_dragging", {}],
    ["show", (w) => w.show(), "show", {}],
    ["hide", (w) => w.hide(), "hide", {}],
    ["close", (w) => w.close(), "close", {}],
    ["setAlwaysOnTop", (w) => w.setAlwaysOnTop(true), "set_always_on_top", { value: true }],
    ["setIgnoreCursorEvents", (w) => w.setIgnoreCursorEvents(false), "set_ignore_cursor_events", { value: false }],
    ["isVisible", (w) => w.isVisible(), "is_visible", {}],
    ["isFocused", (w) => w.isFocused(), "is_focused", {}],
  ] as const satisfies ReadonlyArray<readonly [string, (w: ReturnType<typeof getCurrentWindow>) => Promise<unknown>, string, object]>)(
    "%s sends its command for this window's label",
    async (_name, op, command, extra) => {
      const m = setup({ label: "pin-3" });
      // Enough of a reply for every getter to read.
      m.handle(`plugin:window|${command}`, () => ({ x: 0, y: 0, width: 1, height: 1 }));
      await op(getCurrentWindow());
      expect(m.calls).toEqual([{ cmd: `plugin:window|${command}`, args: { label: "pin-3", ...extra } }]);
    },
  );

  it("sends only the wire fields of a plain position object", async () => {
    const m = setup({ label: "toolbar", handlers: { "plugin:window|set_position": () => null } });
    const extra = { type: "Physical" as const, x: 5, y: 6, note: "ignored" };
    await getCurrentWindow().setPosition(extra);
    expect(m.calls[0]!.args).toEqual({ label: "toolbar", value: { type: "Physical", x: 5, y: 6 } });
  });

  it("returns positions and sizes as physical values", async () => {
    setup({
      handlers: {
        "plugin:window|outer_position": () => ({ x: -1280, y: 0 }),
        "plugin:window|outer_size": () => ({ width: 2560, height: 1440 }),
        "plugin:window|scale_factor": () => 1.5,
      },
    });
    const w = getCurrentWindow();
    const pos = await w.outerPosition();
    expect(pos).toBeInstanceOf(PhysicalPosition);
    expect(pos.toLogical(await w.scaleFactor())).toEqual(new LogicalPosition(-1280 / 1.5, 0));
    const size = await w.outerSize();
    expect([size.type, size.width, size.height]).toEqual(["Physical", 2560, 1440]);
  });

  it("maps the window events to their payloads", async () => {
    const m = setup({ label: "pin-1" });
    const w = getCurrentWindow();
    const got: unknown[] = [];
    await w.onMoved((e) => got.push(e.payload));
    await w.onResized((e) => got.push(e.payload));
    await w.onScaleChanged((e) => got.push(e.payload));
    await w.onFocusChanged((e) => got.push(e.payload));
    expect(m.callsOf("plugin:event|listen").map((c) => c.args.event)).toEqual([
      "shell://move",
      "shell://resize",
      "shell://scale-change",
      "shell://focus",
    ]);
    m.emitFromNative("shell://move", { x: 10, y: -20 });
    m.emitFromNative("shell://resize", { width: 640, height: 480 });
    m.emitFromNative("shell://scale-change", { scaleFactor: 2, size: { width: 1280, height: 960 } });
    m.emitFromNative("shell://focus", false);
    expect(got).toEqual([
      new PhysicalPosition(10, -20),
      new PhysicalSize(640, 480),
      { scaleFactor: 2, size: new PhysicalSize(1280, 960) },
      false,
    ]);
    expect(got[0]).toBeInstanceOf(PhysicalPosition);
  });
});

describe("imageUrl", () => {
  it.each([
    ["/tmp/Tindrelo-1000/pin-1.png", "tindrelo://localhost/%2Ftmp%2FTindrelo-1000%2Fpin-1.png"],
    ["C:\\Users\\a b\\pin-2.png", "tindrelo://localhost/C%3A%5CUsers%5Ca%20b%5Cpin-2.png"],
    ["/tmp/截图 #1?.png", "tindrelo://localhost/%2Ftmp%2F%E6%88%AA%E5%9B%BE%20%231%3F.png"],
    ["/tmp/100%.png", "tindrelo://localhost/%2Ftmp%2F100%25.png"],
    ["/tmp/a&b=c+d.png", "tindrelo://localhost/%2Ftmp%2Fa%26b%3Dc%2Bd.png"],
  ])("%s", (path, url) => {
    expect(imageUrl(path)).toBe(url);
    // What the native handler does: decode everything after the leading "/".
    expect(decodeURIComponent(new URL(url).pathname.slice(1))).toBe(path);
  });

  it("uses the image base a test host names, with the same encoding", () => {
    setup({ imageBase: "/__tindrelo/" });
    expect(imageUrl("/tmp/a b/capture-preview-1.png")).toBe("/__tindrelo/%2Ftmp%2Fa%20b%2Fcapture-preview-1.png");
  });
});

describe("view resets and the visible size", () => {
  it("requests of one task share one reset; a later task asks again", async () => {
    const mock = installMockBridge();
    try {
      requestViewReset();
      requestViewReset();
      requestViewReset();
      await Promise.resolve();
      expect(mock.viewResets()).toBe(1);
      requestViewReset();
      await Promise.resolve();
      expect(mock.viewResets()).toBe(2);
    } finally {
      mock.uninstall();
    }
  });

  it("the reset goes out from the handler itself; what waits for the renewal runs once the view's new size has been drawn", async () => {
    const mock = installMockBridge();
    try {
      // A renewal an earlier test asked for ends with its resize.
      window.dispatchEvent(new Event("resize"));
      await new Promise((resolve) => setTimeout(resolve, 0));
      const ran: string[] = [];
      afterViewRenewal(() => ran.push("nothing under way: at once"));
      requestViewReset();
      expect(mock.viewResets()).toBe(1);
      expect(viewRenewing()).toBe(true);
      afterViewRenewal(() => ran.push("after the renewal"));
      await new Promise((resolve) => setTimeout(resolve, 5));
      expect(ran).toEqual(["nothing under way: at once"]);
      window.dispatchEvent(new Event("resize"));
      expect(ran).toHaveLength(1);
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(ran).toEqual(["nothing under way: at once", "after the renewal"]);
      expect(viewRenewing()).toBe(false);
      // A view that never shows its renewal (hidden) holds nothing back for long.
      await Promise.resolve();
      requestViewReset();
      afterViewRenewal(() => ran.push("at the limit"));
      await new Promise((resolve) => setTimeout(resolve, RENEWAL_LIMIT_MS + 20));
      expect(ran.at(-1)).toBe("at the limit");
    } finally {
      mock.uninstall();
    }
  });

  it("the host's visible size wins over the view's own, which the host makes taller", () => {
    const mock = installMockBridge();
    try {
      expect(viewportSize()).toEqual({ width: window.innerWidth, height: window.innerHeight });
      window.__SCORVEL_IPC__!.viewport = { width: 640, height: 479 };
      expect(viewportSize()).toEqual({ width: 640, height: 479 });
    } finally {
      mock.uninstall();
    }
  });
});
