// The overlay's toasts: a tool, a colour, a width or a message, one at a time.
import type { ToolId } from "../../drawing";

export interface ToastState {
  text: string;
  tool?: ToolId;
  color?: string;
  width?: number;
}

export const TOAST_MS = 1200;
export const MESSAGE_TOAST_MS = 1500;

export class OverlayToast {
  private state: ToastState | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private listeners = new Set<() => void>();

  get(): ToastState | null {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private show(state: ToastState, ms: number): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.state = state.text ? state : null;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.set(null);
    }, ms);
    this.emit();
  }

  private set(state: ToastState | null): void {
    this.state = state;
    this.emit();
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

  message(text: string): void {
    this.show({ text }, MESSAGE_TOAST_MS);
  }

  dismiss(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.state !== null) this.set(null);
  }
}
