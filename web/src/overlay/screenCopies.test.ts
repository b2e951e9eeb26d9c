import { afterEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import { testEngine } from "../drawing/testing/engine";
import { ScreenCopies } from "./screenCopies";
import { OverlayToast } from "./toast/overlayToast";

let mock: MockBridge;
afterEach(() => {
  mock.uninstall();
});

describe("the screen copy on a view that keeps old pixels", () => {
  it("asks for a fresh store only once a frame without the chrome was drawn, and copies after it", async () => {
    // Frames drawn so far, counted by the page's own animation frames.
    let frames = 0;
    let counting = true;
    const count = () => {
      frames++;
      if (counting) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);

    let hiddenAt = -1;
    let resetAt = -1;
    let copiedAfterReset = false;
    mock = installMockBridge({
      handlers: {
        append_diagnostic_event: () => null,
        copy_screen: () => {
          copiedAfterReset = resetAt >= 0;
          return null;
        },
      },
    });
    const ipc = window.__SCORVEL_IPC__ as unknown as { resetView?: () => void };
    ipc.resetView = () => {
      resetAt = frames;
      // The host's new backing store reaches the page as a resize.
      setTimeout(() => window.dispatchEvent(new Event("resize")), 5);
    };

    const copies = new ScreenCopies(testEngine().engine, {
      toast: new OverlayToast(),
      whiteboard: () => false,
      whiteboardColor: () => "#fff",
      capturing: (on) => {
        if (on) hiddenAt = frames;
      },
    });
    await copies.copyScreen("test");
    counting = false;

    expect(hiddenAt).toBeGreaterThanOrEqual(0);
    expect(resetAt).toBeGreaterThan(hiddenAt);
    expect(copiedAfterReset).toBe(true);
  });
});
