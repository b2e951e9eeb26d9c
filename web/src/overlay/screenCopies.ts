// Copying the screen, or the whiteboard's drawing, to the clipboard, one copy at a time; the
// toast says how it went.
import { invoke } from "../bridge";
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

/** Resolves after the next task, two animation frames and `ms` milliseconds. */
async function afterFrames(ms: number): Promise<void> {
  await new Promise<void>((resolve) => setTimeout(resolve, 0));
  await waitForFrames(2);
  await new Promise<void>((resolve) => setTimeout(resolve, ms));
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
      await afterFrames(32);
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
