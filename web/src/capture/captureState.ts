import { invoke, listen, type UnlistenFn } from "../bridge";
import { CAPTURE_DOM_EVENTS, readBakeInk, readGeneration } from "./captureMessages";

/** What the overlay page knows about a running screen capture. */
export interface CaptureState {
  /** A capture runs and its layer is shown. */
  active: boolean;
  generation: number | null;
  /** The capture bakes the ink into its frozen image: keep the drawing until that image shows. */
  expectFreeze: boolean;
  /** The capture layer has shown its frozen image. */
  frameReady: boolean;
}

export const CAPTURE_IDLE: CaptureState = { active: false, generation: null, expectFreeze: false, frameReady: false };

export const CAPTURE_POLL_MS = 500;

/** DOM event the native side dispatches with the capture's start, for a page that must react at once. */
export const CAPTURE_STARTED_DOM_EVENT = CAPTURE_DOM_EVENTS.started;

/**
 * A start notification (a generation, or {generation, bakeInk}). A second one for a running
 * capture changes only the generation and can only turn the freeze on.
 */
export function captureStarted(state: CaptureState, payload: unknown): CaptureState {
  return {
    active: true,
    generation: readGeneration(payload),
    expectFreeze: readBakeInk(payload) || (state.active && state.expectFreeze),
    frameReady: state.active && state.frameReady,
  };
}

export function captureEnded(): CaptureState {
  return CAPTURE_IDLE;
}

/** A poll can end a capture; it starts one only when allowed (the page's first poll) or keeps it. */
export function capturePolled(state: CaptureState, active: unknown, startAllowed: boolean): CaptureState {
  if (active === false) return state.active ? CAPTURE_IDLE : state;
  if (active === true && !state.active && startAllowed) return { ...CAPTURE_IDLE, active: true };
  return state;
}

export function captureFrameShown(state: CaptureState): CaptureState {
  return state.active && !state.frameReady ? { ...state, frameReady: true } : state;
}

/**
 * How the drawing view shows: "visible" without a capture; "frozen" (on top, untouchable) while
 * a capture waits for the frozen image that contains the ink; "hidden" otherwise (still mounted).
 */
export type DrawingHolderMode = "visible" | "frozen" | "hidden";

export function drawingHolderMode(state: CaptureState): DrawingHolderMode {
  if (!state.active) return "visible";
  return state.expectFreeze && !state.frameReady ? "frozen" : "hidden";
}

/**
 * Follows captures for the overlay page: the start and end events, the DOM start event and a
 * regular `capture_is_active` poll. Every start or end event raises a counter; a poll answer
 * that an event overtook is dropped.
 */
export class CaptureTracker {
  private state = CAPTURE_IDLE;
  private events = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly removers: UnlistenFn[] = [];
  private stopped = false;

  constructor(
    private readonly onChange: (state: CaptureState) => void,
    private readonly target: Window = window,
  ) {}

  get current(): CaptureState {
    return this.state;
  }

  async start(): Promise<void> {
    const onDomStart = (event: Event) => this.started((event as CustomEvent).detail);
    this.target.addEventListener(CAPTURE_STARTED_DOM_EVENT, onDomStart);
    this.removers.push(() => this.target.removeEventListener(CAPTURE_STARTED_DOM_EVENT, onDomStart));
    try {
      this.keep(await listen<unknown>("capture-started", (event) => this.started(event.payload)));
      this.keep(await listen("capture-ended", () => this.ended()));
    } catch (error) {
      // Captures still start through the DOM event and end through the polls.
      if (!this.stopped) console.error("Failed to arm capture listeners:", error);
    }
    if (this.stopped) return;
    void this.poll(true);
    this.timer = setInterval(() => void this.poll(false), CAPTURE_POLL_MS);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    for (const remove of this.removers.splice(0)) remove();
  }

  frameReady(): void {
    this.set(captureFrameShown(this.state));
  }

  private keep(remove: UnlistenFn): void {
    if (this.stopped) remove();
    else this.removers.push(remove);
  }

  private started(payload: unknown): void {
    this.events++;
    this.set(captureStarted(this.state, payload));
  }

  private ended(): void {
    this.events++;
    this.set(captureEnded());
  }

  private async poll(startAllowed: boolean): Promise<void> {
    const seen = this.events;
    let active: unknown;
    try {
      active = await invoke<boolean>("capture_is_active");
    } catch {
      return;
    }
    if (this.stopped || seen !== this.events) return;
    this.set(capturePolled(this.state, active, startAllowed));
  }

  private set(next: CaptureState): void {
    if (this.stopped || next === this.state) return;
    this.state = next;
    this.onChange(next);
  }
}
