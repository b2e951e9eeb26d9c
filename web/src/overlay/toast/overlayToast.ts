// The overlay's toasts: a tool, a colour, a width or a message, one at a time.
import type { ToolId } from "../../drawing";
import { ToastTimer } from "../../page/toastTimer";

export interface ToastState {
  text: string;
  tool?: ToolId;
  color?: string;
  width?: number;
}

export const TOAST_MS = 1200;
const MESSAGE_TOAST_MS = 1500;
/** A written file's path is read, not glanced at: it stays long enough for that. */
export const EXPORTED_TOAST_MS = 6000;

export class OverlayToast {
  private readonly timer = new ToastTimer<ToastState>(() => this.emit());
  private listeners = new Set<() => void>();

  get(): ToastState | null {
    return this.timer.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private show(state: ToastState, ms: number): void {
    if (state.text) this.timer.show(state, ms);
    else this.timer.dismiss();
  }

  private emit(): void {
    for (const listener of [...this.listeners]) listener();
  }

  tool(tool: ToolId, text: string): void {
    this.show({ text, tool }, TOAST_MS);
  }

  color(color: string, text: string): void {
    this.show({ text, color }, TOAST_MS);
  }

  width(width: number, label?: string): void {
    this.show({ text: label ?? `${width}px`, width }, TOAST_MS);
  }

  message(text: string, ms = MESSAGE_TOAST_MS): void {
    this.show({ text }, ms);
  }

  dismiss(): void {
    this.timer.dismiss();
  }
}
