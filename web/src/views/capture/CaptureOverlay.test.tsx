import { render } from "preact";
import { afterEach, expect, it, vi } from "vitest";
import { installMockBridge } from "../../bridge/mock";
import { CaptureOverlay } from "./CaptureOverlay";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

// The capture layer is mapped right after its start message: a hidden window gets no animation
// frames, so whatever waits for one is not in the first frame the window paints.
it("renders the start's selection, its bar and the marker in the commit of the start, without a frame", async () => {
  const mock = installMockBridge({ handlers: { show_capture_window: () => new Promise(() => {}) } });
  vi.useFakeTimers();
  vi.stubGlobal("requestAnimationFrame", () => 0);
  const root = document.createElement("div");
  document.body.append(root);
  try {
    const rect = { x: 40, y: 30, width: 200, height: 100 };
    render(
      <CaptureOverlay generation={3} expectFreeze={false} startData={{ defaultRect: rect }} onFrameReady={() => {}} />,
      root,
    );
    // Only the re-render a commit schedules for itself, no frame or timer.
    for (let i = 0; i < 5; i++) await Promise.resolve();
    const selection = root.querySelector<HTMLElement>(".capture-selection");
    expect(selection?.style.left).toBe("40px");
    expect(root.querySelectorAll(".capture-shade")).toHaveLength(4);
    // Each button names itself and its key on the bar; none has a tooltip, which would outlive the
    // bar once the pin window takes over.
    const buttons = [...root.querySelectorAll<HTMLButtonElement>(".capture-actions button")];
    expect(buttons.map((b) => [b.dataset.action, b.textContent, b.hasAttribute("title")])).toEqual([
      ["copy", "Copy↵", false],
      ["pin", "PinAlt+D", false],
      ["cancel", "Cancel", false],
    ]);
    expect(root.querySelector(".capture-marker")?.getAttribute("data-generation")).toBe("3");
    expect(root.querySelector("[data-view=capture]")?.getAttribute("data-ready")).toBe("false");
  } finally {
    render(null, root);
    root.remove();
    mock.uninstall();
  }
});
