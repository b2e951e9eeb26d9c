import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import { journal, journalAction, journalSession, type JournalEvent } from "../diagnostics/journal";
import { installErrorForwarding } from "./errorForwarding";

// The browser's own console.error, as the forwarding finds it when it is installed.
const browserError = vi.fn();
let mock: MockBridge;

beforeAll(() => {
  console.error = browserError;
  installErrorForwarding();
  installErrorForwarding(); // a second installation must not forward everything twice
});

beforeEach(() => {
  browserError.mockClear();
  mock = installMockBridge({ handlers: { append_diagnostic_event: () => null } });
});

afterEach(() => mock.uninstall());

function journaled(): JournalEvent[] {
  return mock.callsOf("append_diagnostic_event").map((call) => call.args.event as JournalEvent);
}

const emoji = "😀";

describe("console.error", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each<[string, unknown[], string]>([
    ["no values", [], "(no message)"],
    ["two-line text", ["first line\nsecond line"], "first line"],
    ["CRLF text", ["first line\r\nsecond line"], "first line"],
    ["200 characters", ["x".repeat(200)], "x".repeat(159) + "…"],
    ["exactly 160 characters", ["y".repeat(160)], "y".repeat(160)],
    ["200 emoji", [emoji.repeat(200)], emoji.repeat(159) + "…"],
    ["values joined, then shortened as a whole", ["a".repeat(100), "b".repeat(100)], "a".repeat(100) + " " + "b".repeat(58) + "…"],
    ["an error and its context", ["Failed to load pin:", new Error("no such pin")], "Failed to load pin: no such pin"],
    ["error without message gives its name", [new TypeError("")], "TypeError"],
    ["other values as JSON", [{ a: [1] }, 42, null, true], '{"a":[1]} 42 null true'],
    ["values without JSON text", [undefined, Symbol("s")], "undefined Symbol(s)"],
    ["a value JSON cannot write", [cyclic, 10n], "[object Object] 10"],
  ])("%s", (_case, values, message) => {
    console.error(...values);
    expect(browserError).toHaveBeenCalledTimes(1);
    expect(browserError).toHaveBeenCalledWith(...values);
    expect(journaled()).toEqual([{ ts: expect.any(Number), level: "error", category: "console", message }]);
  });

  it("still reaches the browser console outside the desktop shell", () => {
    mock.uninstall();
    expect(() => console.error("lost")).not.toThrow();
    expect(browserError).toHaveBeenCalledWith("lost");
    expect(journaled()).toEqual([]);
  });
});

describe("uncaught errors", () => {
  it.each<[string, ErrorEventInit, string, Record<string, unknown>]>([
    [
      "error object with position",
      { error: new Error("boom\nat line 2"), message: "Uncaught Error: boom", filename: "http://app/assets/index.js", lineno: 12, colno: 5 },
      "boom",
      { source: "http://app/assets/index.js", line: 12, col: 5 },
    ],
    ["error object without message", { error: new RangeError(""), message: "Uncaught RangeError" }, "RangeError", {}],
    ["no error object", { message: "Script error.", filename: "", lineno: 0, colno: 0 }, "Script error.", {}],
    ["empty error", { message: "", lineno: 0, colno: 0 }, "uncaught error", {}],
    ["thrown text", { error: "plain", message: "Uncaught plain", lineno: 3 }, "Uncaught plain", { line: 3 }],
  ])("%s", (_case, init, message, detail) => {
    window.dispatchEvent(new ErrorEvent("error", init));
    expect(journaled()).toEqual([{ ts: expect.any(Number), level: "error", category: "runtime", message, detail }]);
  });
});

describe("unhandled rejections", () => {
  const reject = (reason: unknown) => window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason }));
  it.each<[string, unknown, string]>([
    ["rejection without reason", undefined, "undefined"],
    ["error", new Error("denied"), "denied"],
    ["error without message", Object.assign(new Error(""), { name: "AbortError" }), "AbortError"],
    ["native error text", "Command capture_pin not found", "Command capture_pin not found"],
    ["object", { code: 5 }, '{"code":5}'],
    ["long multi-line text", emoji.repeat(170) + "\nmore", emoji.repeat(159) + "…"],
  ])("%s", (_case, reason, text) => {
    reject(reason);
    expect(journaled()).toEqual([
      { ts: expect.any(Number), level: "error", category: "runtime", message: `unhandledrejection: ${text}` },
    ]);
  });
});

describe("journal", () => {
  it("sends the event with the page's clock and leaves out a missing detail", () => {
    const before = Date.now();
    journalAction("tool changed", { tool: "pen" });
    journalSession("overlay shown");
    journal("copy", "copyScreen skipped", { cause: "already-copying" }, "warn");
    journal("pointer", "no detail", null);
    const events = journaled();
    expect(events).toEqual([
      { ts: expect.any(Number), level: "info", category: "action", message: "tool changed", detail: { tool: "pen" } },
      { ts: expect.any(Number), level: "info", category: "session", message: "overlay shown" },
      { ts: expect.any(Number), level: "warn", category: "copy", message: "copyScreen skipped", detail: { cause: "already-copying" } },
      { ts: expect.any(Number), level: "info", category: "pointer", message: "no detail", detail: null },
    ]);
    expect(events[0]!.ts).toBeGreaterThanOrEqual(before);
    expect(events[0]!.ts).toBeLessThanOrEqual(Date.now());
  });

  it("replaces lone surrogates everywhere, so the host can always read the event", () => {
    journal("action", "cut \uD83D", { ["k\uDC00"]: ["\uD800x", `ok ${emoji}`], n: 1 });
    const [event] = journaled();
    expect(event!.message).toBe("cut \uFFFD");
    expect(event!.detail).toEqual({ "k\uFFFD": ["\uFFFDx", `ok ${emoji}`], n: 1 });
  });

  it("swallows every failure without a word on the console", async () => {
    const rejections = vi.fn();
    window.addEventListener("unhandledrejection", rejections);
    mock.handle("append_diagnostic_event", () => {
      throw "invalid args `event` for command `append_diagnostic_event`: missing field `ts`";
    });
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(() => journal("action", "unwritable detail", cyclic)).not.toThrow();
    expect(() => journal("action", "refused")).not.toThrow();
    await mock.settle();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(browserError).not.toHaveBeenCalled();
    expect(rejections).not.toHaveBeenCalled();
    expect(mock.callsOf("append_diagnostic_event")).toHaveLength(1);
    window.removeEventListener("unhandledrejection", rejections);
  });

  it("does nothing outside the desktop shell", () => {
    mock.uninstall();
    expect(() => journalAction("ignored")).not.toThrow();
    expect(mock.calls).toEqual([]);
  });
});
