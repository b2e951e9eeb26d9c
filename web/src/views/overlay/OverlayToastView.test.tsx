import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OverlayToast } from "../../overlay/toast/overlayToast";
import { OverlayToastView, TOAST_FADE_OUT_MS } from "./OverlayToastView";

let root: HTMLElement;
beforeEach(() => {
  vi.useFakeTimers();
  root = document.createElement("div");
  document.body.append(root);
});
afterEach(() => {
  act(() => render(null, root));
  root.remove();
  vi.useRealTimers();
});

const pill = () => root.querySelector<HTMLElement>(".overlay-toast");

describe("the overlay's toast", () => {
  it("shows a tool with its icon, then fades out before it goes", () => {
    const toast = new OverlayToast();
    act(() => render(<OverlayToastView toast={toast} hidden={false} />, root));
    act(() => toast.tool("eraser", "Eraser"));
    expect(pill()?.querySelector("svg")?.getAttribute("data-icon")).toBe("eraser");
    expect(pill()?.dataset.leaving).toBeUndefined();
    act(() => void vi.advanceTimersByTime(1200));
    expect(pill()?.dataset.leaving).toBe("true");
    expect(pill()?.style.animation).toContain("overlay-toast-out");
    expect(pill()?.textContent).toBe("Eraser");
    act(() => void vi.advanceTimersByTime(TOAST_FADE_OUT_MS));
    expect(pill()).toBeNull();
  });

  it("a new toast while one fades replaces it at once", () => {
    const toast = new OverlayToast();
    act(() => render(<OverlayToastView toast={toast} hidden={false} />, root));
    act(() => toast.message("Copied"));
    act(() => void vi.advanceTimersByTime(1500));
    act(() => toast.color("#FF3B30", "Red"));
    expect([pill()?.dataset.leaving, pill()?.textContent]).toEqual([undefined, "Red"]);
    act(() => void vi.advanceTimersByTime(TOAST_FADE_OUT_MS));
    expect(pill()?.textContent).toBe("Red");
  });

  it("on a view that keeps old pixels, comes and goes at once instead of fading", () => {
    // A fade there lays each frame over the last: the pill darkens, then vanishes.
    window.__SCORVEL_IPC__ = { resetView() {} } as unknown as typeof window.__SCORVEL_IPC__;
    try {
      const toast = new OverlayToast();
      act(() => render(<OverlayToastView toast={toast} hidden={false} />, root));
      act(() => toast.width(4, "4px"));
      expect(pill()?.style.animation).toBe("");
      act(() => void vi.advanceTimersByTime(1200));
      expect(pill()).toBeNull();
    } finally {
      delete window.__SCORVEL_IPC__;
    }
  });
});
