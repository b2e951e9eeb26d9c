import { listen } from "../bridge";

type Stop = () => void;

/** How a listener that could not be registered is written to the console. */
export type ListenFailureReport = (event: string, error: unknown) => void;

const reportListenFailure: ListenFailureReport = (event, error) => console.error(`Failed to listen for ${event}:`, error);

/**
 * The native events and DOM listeners one page part follows, removed together by `dispose`.
 * A native listener that is registered only after `dispose` is removed at once.
 */
export class Subscriptions {
  private readonly stops: Stop[] = [];
  private closed = false;

  constructor(private readonly reportFailure: ListenFailureReport = reportListenFailure) {}

  get disposed(): boolean {
    return this.closed;
  }

  /**
   * Follows the native event `event`. Resolves true once listening; false when disposed first or
   * when the listener could not be registered (reported once, unless disposed: the page misses
   * events).
   */
  async listen<T>(event: string, handler: (payload: T) => void): Promise<boolean> {
    let stop: Stop;
    try {
      stop = await listen<T>(event, (e) => handler(e.payload));
    } catch (error) {
      if (!this.closed) this.reportFailure(event, error);
      return false;
    }
    if (this.closed) {
      stop();
      return false;
    }
    this.stops.push(stop);
    return true;
  }

  /** Adds a DOM listener on `target` (nothing once disposed). */
  on(target: EventTarget, type: string, handler: (event: Event) => void, options?: boolean | AddEventListenerOptions): void {
    if (this.closed) return;
    target.addEventListener(type, handler, options);
    this.stops.push(() => target.removeEventListener(type, handler, options));
  }

  /** Runs `stop` on dispose (at once when already disposed). */
  add(stop: Stop): void {
    if (this.closed) stop();
    else this.stops.push(stop);
  }

  dispose(): void {
    this.closed = true;
    for (const stop of this.stops.splice(0)) stop();
  }
}
