import { afterEach, describe, expect, it, vi } from "vitest";
import { OverlayToast } from "./overlayToast";

afterEach(() => vi.useRealTimers());

describe("overlay toast", () => {
  it("a second toast replaces the first and restarts the time; messages stay 1500 ms", () => {
    vi.useFakeTimers();
    const toast = new OverlayToast();
    toast.tool("pen", "Pen");
    vi.advanceTimersByTime(1000);
    toast.color("#007AFF", "Blue");
    vi.advanceTimersByTime(1100);
    expect(toast.get()).toEqual({ text: "Blue", color: "#007AFF" });
    vi.advanceTimersByTime(100);
    expect(toast.get()).toBeNull();
    toast.message("Copied to clipboard");
    vi.advanceTimersByTime(1499);
    expect(toast.get()?.text).toBe("Copied to clipboard");
    vi.advanceTimersByTime(1);
    expect(toast.get()).toBeNull();
    toast.width(4.22);
    expect(toast.get()).toEqual({ text: "4.22px", width: 4.22 });
    toast.dismiss();
    expect(toast.get()).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});
