import { emit, invoke, NATIVE_DOM_EVENTS, NATIVE_EVENTS, PAGE_EVENTS } from "../bridge";
import { answerOr, ignoreFailure } from "../page/failures";
import { Subscriptions } from "../page/subscriptions";
import { readBakeInk, readGeneration, readStartData, type StartData } from "./captureMessages";

/** What the overlay page knows about a running screen capture. */
export interface CaptureState {
  /** A capture runs and its layer is shown. */
  active: boolean;
  generation: number | null;
  /** The capture bakes the ink into its frozen image: keep the drawing until that image shows. */
  expectFreeze: boolean;
  /** The capture layer has shown its frozen image. */
  frameReady: boolean;
  /** What the start message carried for the capture page to begin with. */
  startData: StartData;
  /** The page was asked for its drawing for a capture that has not ended yet. */
  prepared: boolean;
  /**
   * The page went off the screen while a capture was prepared (the screen was grabbed without
   * it): it comes back over the frozen image, which already holds the ink.
   */
  leftScreen: boolean;
  /**
   * Between captures the overlay's window waits unseen with the capture layer painted as the next
   * capture (this generation) first shows it: its dim, its hint and that capture's marker. Null
   * otherwise.
   */
  standby: number | null;
}

export const CAPTURE_IDLE: CaptureState = {
  active: false,
  generation: null,
  expectFreeze: false,
  frameReady: false,
  startData: {},
  prepared: false,
  leftScreen: false,
  standby: null,
};

const CAPTURE_POLL_MS = 500;

/**
 * A start notification (a generation, or {generation, bakeInk}). A second one for a running
 * capture changes only the generation and can only turn the freeze on; the same capture heard of
 * again (its start comes both as a DOM event and as an event) changes nothing, so the page does
 * not render again before the layer's first frame.
 */
export function captureStarted(state: CaptureState, payload: unknown): CaptureState {
  const generation = readGeneration(payload);
  const expectFreeze = readBakeInk(payload) || (state.active && state.expectFreeze);
  if (state.active && state.prepared && generation === state.generation && expectFreeze === state.expectFreeze) return state;
  return {
    active: true,
    generation,
    expectFreeze,
    frameReady: state.active && state.frameReady,
    startData: readStartData(payload),
    prepared: true,
    leftScreen: state.prepared && state.leftScreen,
    standby: null,
  };
}

/** The layer waits unseen for the capture after the last one; a running capture is not left. */
export function captureStandby(state: CaptureState, payload: unknown): CaptureState {
  const generation = readGeneration(payload);
  if (state.active || generation === null || generation === state.standby) return state;
  return { ...CAPTURE_IDLE, standby: generation };
}

/** The overlay shows for something else: the drawing comes back. */
export function captureStandbyEnded(state: CaptureState): CaptureState {
  return state.standby === null ? state : { ...state, standby: null };
}

/** A new capture asks for the drawing: nothing of an earlier one's screen leaving counts. */
export function capturePrepared(state: CaptureState): CaptureState {
  return state.active ? state : { ...state, prepared: true, leftScreen: false, standby: null };
}

/** The page went off the screen: during a capture this is the grab. */
export function captureLeftScreen(state: CaptureState): CaptureState {
  return state.prepared && !state.leftScreen ? { ...state, leftScreen: true } : state;
}

export function captureEnded(): CaptureState {
  return CAPTURE_IDLE;
}

/** A poll can end a capture; it starts one only when allowed (the page's first poll) or keeps it. */
function capturePolled(state: CaptureState, active: unknown, startAllowed: boolean): CaptureState {
  if (active === false) return state.active || state.prepared ? CAPTURE_IDLE : state;
  if (active === true && !state.active && startAllowed) return { ...CAPTURE_IDLE, active: true, prepared: true };
  return state;
}

function captureFrameShown(state: CaptureState): CaptureState {
  return state.active && !state.frameReady ? { ...state, frameReady: true } : state;
}

/**
 * How the drawing view shows: "visible" without a capture; "frozen" (on top, untouchable) while
 * a capture waits for the frozen image that contains the ink; "hidden" otherwise (still mounted).
 * A page taken off the screen for the grab shows no drawing until the capture ends, from before
 * the start reaches it: it comes back over the frozen image, which holds the ink, and a drawing it
 * painted meanwhile would stay in the window's store after it went, the ink shown twice.
 */
export type DrawingHolderMode = "visible" | "frozen" | "hidden";

export function drawingHolderMode(state: CaptureState): DrawingHolderMode {
  if (state.leftScreen) return "hidden";
  if (!state.active) return state.standby === null ? "visible" : "hidden";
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
  private readonly subscriptions = new Subscriptions((_, error) => console.error("Failed to arm capture listeners:", error));

  constructor(
    private readonly onChange: (state: CaptureState) => void,
    private readonly target: Window = window,
  ) {}

  get current(): CaptureState {
    return this.state;
  }

  async start(): Promise<void> {
    const subs = this.subscriptions;
    // The DOM start comes first; without the native events captures still end through the polls.
    subs.on(this.target, NATIVE_DOM_EVENTS.captureStarted, (event) => this.started((event as CustomEvent).detail));
    subs.on(this.target, NATIVE_DOM_EVENTS.capturePrepare, () => this.prepared());
    void subs.listen(NATIVE_EVENTS.capturePrepare, () => this.prepared());
    const document = this.target.document;
    subs.on(document, "visibilitychange", () => {
      if (document.visibilityState === "hidden") this.set(captureLeftScreen(this.state));
    });
    // One after the other: the end is followed only once the start is, and a failure shows once.
    if (await subs.listen<unknown>(NATIVE_EVENTS.captureStarted, (payload) => this.started(payload))) {
      await subs.listen(NATIVE_EVENTS.captureEnded, () => this.ended());
      await subs.listen<unknown>(NATIVE_EVENTS.captureStandby, (payload) => this.set(captureStandby(this.state, payload)));
      // The wait's end is heard before the wait can begin: the layer may wait unseen for the
      // first capture too, not only between captures.
      if (await subs.listen(NATIVE_EVENTS.captureStandbyEnded, () => this.set(captureStandbyEnded(this.state))))
        void ignoreFailure(emit(PAGE_EVENTS.captureStandbyRequest, null));
    }
    if (subs.disposed) return;
    void this.poll(true);
    this.timer = setInterval(() => void this.poll(false), CAPTURE_POLL_MS);
  }

  stop(): void {
    this.subscriptions.dispose();
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  frameReady(): void {
    this.set(captureFrameShown(this.state));
  }

  private started(payload: unknown): void {
    this.events++;
    this.set(captureStarted(this.state, payload));
  }

  private prepared(): void {
    this.events++;
    this.set(capturePrepared(this.state));
  }

  private ended(): void {
    this.events++;
    this.set(captureEnded());
  }

  private async poll(startAllowed: boolean): Promise<void> {
    const seen = this.events;
    // An unanswered poll changes nothing: the next one asks again.
    const active = await answerOr(invoke<boolean>("capture_is_active"), null);
    if (this.subscriptions.disposed || seen !== this.events) return;
    this.set(capturePolled(this.state, active, startAllowed));
  }

  private set(next: CaptureState): void {
    if (this.subscriptions.disposed || next === this.state) return;
    this.state = next;
    this.onChange(next);
  }
}
