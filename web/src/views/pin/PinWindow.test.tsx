import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import PinWindow from "./PinWindow";
import { installMockBridge, type MockBridge, type MockHandler } from "../../bridge/mock";

const PAYLOAD = { label: "pin-3", path: "/run/user/1000/Tindrelo/pin-3.png", width: 300, height: 200, background: "#1e2a3b", pad: 12 };
const SCHEME_URL = "tindrelo://localhost/" + encodeURIComponent(PAYLOAD.path);
const DATA_URL = "data:image/png;base64,iVBORw0KGgo=";


let mock: MockBridge;
let root: HTMLElement;

async function flush(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await act(async () => {
      await mock.settle();
      await Promise.resolve();
    });
  }
}

async function mount(hash: string, handlers: Record<string, MockHandler>, label = "pin-3"): Promise<void> {
  window.location.hash = hash;
  mock = installMockBridge({
    label,
    handlers: {
      show_pin_window: () => null,
      pin_warm_ready: () => null,
      pin_close: () => null,
      "plugin:window|set_focus": () => null,
      "plugin:window|start_dragging": () => null,
      ...handlers,
    },
  });
  act(() => render(<PinWindow />, root));
  await flush();
}

const image = () => root.querySelector<HTMLImageElement>(".pin-image");
const text = () => root.querySelector(".pin-message")?.textContent;
const page = () => root.querySelector<HTMLElement>(".pin-page")!;
const count = (cmd: string) => mock.callsOf(cmd).length;

function key(k: string, init: KeyboardEventInit = {}): void {
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init }));
  });
}

function pointer(type: string, x: number, y: number, buttons = 1): void {
  act(() => {
    page().dispatchEvent(new PointerEvent(type, { button: 0, buttons, clientX: x, clientY: y, bubbles: true }));
  });
}

beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  window.sessionStorage.clear();
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
  mock.uninstall();
  vi.useRealTimers();
});

describe("pin page loading", () => {
  // The file comes through the scheme, off the UI thread; no data address is asked for.
  it("shows the pin's file through the image scheme and asks for the window once the image has loaded", async () => {
    await mount("#pin/pin-3", { get_pin_image: () => PAYLOAD, get_pin_data_url: () => DATA_URL });
    expect(image()?.getAttribute("src")).toBe(SCHEME_URL);
    expect(count("get_pin_data_url")).toBe(0);
    expect(count("show_pin_window")).toBe(0);
    act(() => void image()!.dispatchEvent(new Event("load")));
    act(() => void image()!.dispatchEvent(new Event("load")));
    await flush();
    expect(count("show_pin_window")).toBe(1);
    expect(root.querySelector<HTMLElement>(".pin-surface")!.style.background).toBe("#1e2a3b");
  });

  it("shows the zoom of the window's final size, and never selects its content", async () => {
    const innerWidth = vi.spyOn(window, "innerWidth", "get").mockReturnValue(1024);
    await mount("#pin/pin-3", { get_pin_image: () => PAYLOAD, get_pin_data_url: () => DATA_URL });
    act(() => void image()!.dispatchEvent(new Event("load")));
    await flush();
    // Shown while the window still has its earlier size; then it takes the image's.
    expect(root.querySelector(".pin-badge")?.textContent).toBe("333%");
    innerWidth.mockReturnValue(300 + 2 * PAYLOAD.pad);
    act(() => void window.dispatchEvent(new Event("resize")));
    await flush();
    expect(root.querySelector(".pin-badge")).toBeNull();

    const select = new Event("selectstart", { bubbles: true, cancelable: true });
    act(() => void image()!.dispatchEvent(select));
    expect(select.defaultPrevented).toBe(true);
    innerWidth.mockRestore();
  });

  it("falls back to a data address when the scheme fails", async () => {
    await mount("#pin/pin-3", { get_pin_image: () => PAYLOAD, get_pin_data_url: () => DATA_URL });
    act(() => void image()!.dispatchEvent(new Event("error")));
    await flush();
    expect(image()?.getAttribute("src")).toBe(DATA_URL);
  });

  it("shows the failure text when the scheme and the data address both fail", async () => {
    await mount("#pin/pin-3", {
      get_pin_image: () => PAYLOAD,
      get_pin_data_url: () => {
        throw "Failed to read pinned image: gone";
      },
    });
    expect(image()?.getAttribute("src")).toBe("tindrelo://localhost/" + encodeURIComponent(PAYLOAD.path));
    act(() => void image()!.dispatchEvent(new Event("error")));
    await flush();
    expect(text()).toBe("Image action failed");
    expect(count("show_pin_window")).toBe(1);
  });

  it("still shows the window after 4 s when the image never loads", async () => {
    vi.useFakeTimers();
    await mount("#pin/pin-3", { get_pin_image: () => PAYLOAD, get_pin_data_url: () => DATA_URL });
    await act(async () => void vi.advanceTimersByTime(3999));
    expect(count("show_pin_window")).toBe(0);
    await act(async () => void vi.advanceTimersByTime(1));
    await flush();
    expect(count("show_pin_window")).toBe(1);
  });

  it("in a warm window waits for its payload, takes only its own, and only one", async () => {
    vi.useFakeTimers();
    await mount("#pin/warm", { get_pin_data_url: () => DATA_URL, get_pin_image: () => PAYLOAD });
    expect(count("pin_warm_ready")).toBe(1);
    await act(async () => void vi.advanceTimersByTime(10_000));
    expect(count("show_pin_window")).toBe(0);
    expect(count("get_pin_image")).toBe(0);

    act(() => void mock.emitFromNative("pin-image", { ...PAYLOAD, label: "pin-9" }));
    await flush();
    expect(image()).toBeNull();

    act(() => void mock.emitFromNative("pin-image", PAYLOAD));
    await flush();
    expect(image()?.getAttribute("src")).toBe(SCHEME_URL);
    act(() => void image()!.dispatchEvent(new Event("load")));
    await flush();
    expect(count("show_pin_window")).toBe(1);

    // Settled: a late payload or retry changes nothing.
    expect(mock.emitFromNative("pin-image", PAYLOAD)).toBe(false);
    act(() => void window.dispatchEvent(new CustomEvent("tindrelo-pin-retry")));
    await flush();
    expect(count("get_pin_image")).toBe(0);
    expect(count("get_pin_data_url")).toBe(0);
  });

  it("in a warm window fetches its pin itself when told to retry", async () => {
    await mount("#pin/warm", { get_pin_data_url: () => DATA_URL, get_pin_image: () => PAYLOAD });
    act(() => void window.dispatchEvent(new CustomEvent("tindrelo-pin-retry")));
    await flush();
    expect(count("get_pin_image")).toBe(1);
    expect(image()?.getAttribute("src")).toBe(SCHEME_URL);
  });
});

describe("pin page input", () => {
  const loaded = () => mount("#pin/pin-3", { get_pin_image: () => PAYLOAD, get_pin_data_url: () => DATA_URL });

  it("closes on Esc but not on its repeats, and on a double-click", async () => {
    await loaded();
    key("Escape", { repeat: true });
    expect(count("pin_close")).toBe(0);
    key("Escape");
    act(() => void page().dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    await flush();
    expect(count("pin_close")).toBe(2);
  });

  it("saves one at a time under a dated name and ignores held keys", async () => {
    let answer: ((saved: boolean) => void) | null = null;
    await mount("#pin/pin-3", {
      get_pin_image: () => PAYLOAD,
      get_pin_data_url: () => DATA_URL,
      pin_save: () => new Promise<boolean>((resolve) => (answer = resolve)),
    });
    key("s", { ctrlKey: true });
    key("s", { ctrlKey: true, repeat: true });
    key("S", { ctrlKey: true });
    await vi.waitFor(() => expect(answer).not.toBeNull());
    expect(count("pin_save")).toBe(1);
    expect(mock.callsOf("pin_save")[0].args.fileName).toMatch(/^Scorvel-pin-\d{8}-\d{6}\.png$/);
    answer!(true);
    await flush();
    expect(root.querySelector(".pin-toast")?.textContent).toBe("Saved");
    answer = null;
    key("s", { ctrlKey: true });
    await vi.waitFor(() => expect(answer).not.toBeNull());
    expect(count("pin_save")).toBe(2);
    answer!(false);
    await flush();
  });

  it("locks with L, which stops dragging", async () => {
    await loaded();
    key("l");
    expect(root.querySelector(".pin-toast")?.textContent).toBe("Position locked");
    pointer("pointerdown", 10, 10);
    pointer("pointermove", 40, 40);
    await flush();
    expect(count("plugin:window|start_dragging")).toBe(0);
  });

  it("turns a press into a window drag only beyond 4 pixels", async () => {
    await loaded();
    pointer("pointerdown", 10, 10);
    pointer("pointermove", 12, 12);
    pointer("pointerup", 12, 12, 0);
    pointer("pointermove", 30, 30);
    await flush();
    expect(count("plugin:window|start_dragging")).toBe(0);
    pointer("pointerdown", 10, 10);
    pointer("pointermove", 15, 10);
    pointer("pointermove", 25, 10);
    await flush();
    expect(count("plugin:window|start_dragging")).toBe(1);
    expect(count("plugin:window|set_focus")).toBe(2);
  });

  // A busy page gets the moves it missed merged into one, which may already be beyond the small
  // window: the web view gives it to the root element, not to the pin's page.
  it("starts the drag on a press's first move even when that move is outside the pin, and forgets the press on a release there", async () => {
    await loaded();
    const outside = (type: string, x: number, y: number, buttons: number) =>
      act(() => {
        document.documentElement.dispatchEvent(new PointerEvent(type, { button: 0, buttons, clientX: x, clientY: y, bubbles: true }));
      });
    pointer("pointerdown", 24, 54);
    outside("pointermove", 76, 93, 1);
    await flush();
    expect(count("plugin:window|start_dragging")).toBe(1);
    outside("pointerup", 84, 99, 0);
    pointer("pointerdown", 24, 54);
    outside("pointerup", 24, 54, 0);
    outside("pointermove", 80, 90, 1);
    await flush();
    expect(count("plugin:window|start_dragging")).toBe(1);
  });

  it("changes the opacity with Ctrl and the wheel, down to a floor", async () => {
    await loaded();
    for (let i = 0; i < 30; i++) {
      const wheel = new WheelEvent("wheel", { deltaY: 100, bubbles: true, cancelable: true });
      Object.defineProperty(wheel, "ctrlKey", { value: true }); // the test DOM drops it from the init
      act(() => void page().dispatchEvent(wheel));
    }
    expect(root.querySelector<HTMLElement>(".pin-surface")!.style.opacity).toBe("0.1");
    expect(root.querySelector(".pin-toast")?.textContent).toBe("Opacity 10%");
  });
});
