import { invoke } from "./core";
import { listen, type EventCallback, type UnlistenFn } from "./event";
import { currentLabel } from "./transport";

export class PhysicalPosition {
  readonly type = "Physical";
  constructor(
    readonly x: number,
    readonly y: number,
  ) {}
  toLogical(scaleFactor: number): LogicalPosition {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }
}

export class LogicalPosition {
  readonly type = "Logical";
  constructor(
    readonly x: number,
    readonly y: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalPosition {
    return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
  }
}

export class PhysicalSize {
  readonly type = "Physical";
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  toLogical(scaleFactor: number): LogicalSize {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }
}

export class LogicalSize {
  readonly type = "Logical";
  constructor(
    readonly width: number,
    readonly height: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalSize {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
  }
}

export type Position = { type: "Physical" | "Logical"; x: number; y: number };
export type Size = { type: "Physical" | "Logical"; width: number; height: number };

export interface ScaleChange {
  scaleFactor: number;
  size: PhysicalSize;
}

interface RawPosition {
  x: number;
  y: number;
}

interface RawSize {
  width: number;
  height: number;
}

/** The page's own native window. Every operation is a built-in window command for `label`. */
export class AppWindow {
  constructor(readonly label: string) {}

  private call<T>(command: string, extra?: Record<string, unknown>): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...extra });
  }

  async outerPosition(): Promise<PhysicalPosition> {
    const p = await this.call<RawPosition>("outer_position");
    return new PhysicalPosition(p.x, p.y);
  }

  async outerSize(): Promise<PhysicalSize> {
    const s = await this.call<RawSize>("outer_size");
    return new PhysicalSize(s.width, s.height);
  }

  async innerSize(): Promise<PhysicalSize> {
    const s = await this.call<RawSize>("inner_size");
    return new PhysicalSize(s.width, s.height);
  }

  scaleFactor(): Promise<number> {
    return this.call<number>("scale_factor");
  }

  // Only the wire fields are sent, whatever else the caller's object carries.
  setPosition(position: Position): Promise<void> {
    return this.call("set_position", { value: { type: position.type, x: position.x, y: position.y } });
  }

  setSize(size: Size): Promise<void> {
    return this.call("set_size", {
      value: { type: size.type, width: size.width, height: size.height },
    });
  }

  setFocus(): Promise<void> {
    return this.call("set_focus");
  }

  startDragging(): Promise<void> {
    return this.call("start_dragging");
  }

  show(): Promise<void> {
    return this.call("show");
  }

  hide(): Promise<void> {
    return this.call("hide");
  }

  close(): Promise<void> {
    return this.call("close");
  }

  setAlwaysOnTop(value: boolean): Promise<void> {
    return this.call("set_always_on_top", { value });
  }

  setIgnoreCursorEvents(value: boolean): Promise<void> {
    return this.call("set_ignore_cursor_events", { value });
  }

  isVisible(): Promise<boolean> {
    return this.call<boolean>("is_visible");
  }

  isFocused(): Promise<boolean> {
    return this.call<boolean>("is_focused");
  }

  // The window events below are sent by the host to the window concerned only.

  onMoved(handler: EventCallback<PhysicalPosition>): Promise<UnlistenFn> {
    return listen<RawPosition>("shell://move", ({ event, payload }) =>
      handler({ event, payload: new PhysicalPosition(payload.x, payload.y) }),
    );
  }

  onResized(handler: EventCallback<PhysicalSize>): Promise<UnlistenFn> {
    return listen<RawSize>("shell://resize", ({ event, payload }) =>
      handler({ event, payload: new PhysicalSize(payload.width, payload.height) }),
    );
  }

  onScaleChanged(handler: EventCallback<ScaleChange>): Promise<UnlistenFn> {
    return listen<{ scaleFactor: number; size: RawSize }>("shell://scale-change", ({ event, payload }) =>
      handler({
        event,
        payload: {
          scaleFactor: payload.scaleFactor,
          size: new PhysicalSize(payload.size.width, payload.size.height),
        },
      }),
    );
  }

  /** Payload true when the window gains focus, false when it loses it. */
  onFocusChanged(handler: EventCallback<boolean>): Promise<UnlistenFn> {
    return listen<boolean>("shell://focus", handler);
  }
}

export function getCurrentWindow(): AppWindow {
  return new AppWindow(currentLabel());
}
