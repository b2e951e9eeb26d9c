// Copying the screen, or the whiteboard's drawing, to the clipboard, one copy at a time; the
// toast says how it went.
import { invoke, requestViewReset, viewKeepsOldPixels } from "../bridge";
import type { DrawingEngine } from "../drawing";
import { journal } from "../diagnostics/journal";
import { t as tText } from "../i18n";
import { waitForFrames } from "../page/frames";
import type { OverlayToast } from "./toast/overlayToast";

export interface CopyHost {
  readonly toast: OverlayToast;
  whiteboard(): boolean;
  whiteboardColor(): string;
  /** The overlay hides its chrome while the screen is copied. */
  capturing(on: boolean): void;
}

/**
 * Resolves after the next task and two animation frames: the frame without the chrome has gone
 * to the window, ahead of the copy's request, which waits for the window to paint it.
 */
async function afterFrames(): Promise<void> {
  await new Promise<void>((resolve) => setTimeout(resolve, 0));
  await waitForFrames(2);
}

/** The longest wait for the view's fresh backing store before the screen is grabbed anyway. */
const VIEW_RESET_LIMIT_MS = 1000;

/**
 * Resolves once the host gave the view a fresh backing store (its height moves by a pixel, so the
 * page sees a resize), or after `limitMs`. Until then the hidden chrome is still on the screen.
 */
function viewReset(limitMs: number): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      window.removeEventListener("resize", done);
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(done, limitMs);
    window.addEventListener("resize", done);
  });
}

export class ScreenCopies {
  private copying = false;

  constructor(
    private readonly engine: DrawingEngine,
    private readonly host: CopyHost,
  ) {}

  async copyScreen(reason: string): Promise<void> {
    if (this.copying) {
      journal("copy", "copyScreen skipped", { reason, cause: "already-copying" }, "warn");
      return;
    }
    this.copying = true;
    journal("copy", "copyScreen invoked", { reason });
    this.host.capturing(true);
    this.host.toast.dismiss();
    try {
      // A view that keeps old pixels shows the hidden chrome until it is repainted afresh, and
      // only a fresh store drawn once the chrome has left the page is clean: a reset asked for
      // before the page drew that frame would repaint the chrome into it.
      if (viewKeepsOldPixels()) {
        await afterFrames();
        const reset = viewReset(VIEW_RESET_LIMIT_MS);
        requestViewReset();
        await reset;
      }
      await afterFrames();
      await invoke("copy_screen");
      journal("copy", "clipboard tip shown", { type: "screen", reason });
      this.host.toast.message(tText("overlay.copiedToClipboard"));
    } catch (error) {
      console.warn("Copy screen failed:", error);
      journal("copy", "copyScreen failed", { reason, error: String(error) }, "error");
      this.host.toast.message(tText("overlay.copyFailed"));
    } finally {
      this.host.capturing(false);
      this.copying = false;
    }
  }

  async copyWhiteboard(reason: string): Promise<void> {
    if (this.copying) {
      journal("copy", "copyWhiteboard skipped", { reason, cause: "already-copying" }, "warn");
      return;
    }
    const dataUrl = this.engine.exportAsDataURL(this.host.whiteboardColor());
    if (!dataUrl) {
      journal("copy", "copyWhiteboard skipped", { reason, cause: "empty-canvas" }, "warn");
      return;
    }
    this.copying = true;
    journal("copy", "copyWhiteboard invoked", { reason });
    try {
      await invoke("copy_whiteboard", { dataUrl });
      journal("copy", "clipboard tip shown", { type: "whiteboard", reason });
      this.host.toast.message(tText("overlay.copiedToClipboard"));
    } catch (error) {
      console.warn("Copy whiteboard failed:", error);
      journal("copy", "copyWhiteboard failed", { reason, error: String(error) }, "error");
      this.host.toast.message(tText("overlay.copyFailed"));
    } finally {
      this.copying = false;
    }
  }

  copy(reason: string): Promise<void> {
    return this.host.whiteboard() ? this.copyWhiteboard(reason) : this.copyScreen(reason);
  }
}
