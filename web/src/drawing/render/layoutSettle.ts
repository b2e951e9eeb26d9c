// Settling the layout: the overlay window is moved and resized by the native side, so the page
// waits until the viewport has held still before it sizes its canvases and takes input.

export interface ViewportKey {
  width: number;
  height: number;
  dpr: number;
}

export interface SettleEnv {
  readViewport(): ViewportKey;
  /** Resolves on the next frame: whichever comes first of an animation frame and a 32 ms timer. */
  nextFrame(): Promise<void>;
  /** Sizes the canvases for the current viewport; true when anything changed. */
  sizeCanvases(): boolean;
  /** The canvases match the viewport. */
  canvasesMatch(): boolean;
  redrawAll(): void;
  /** Listens for a change of the device pixel ratio `dpr` (replacing the previous listener). */
  watchResolution(dpr: number, onChange: () => void): void;
}

export const MAX_SAMPLES = 16;
export const STABLE_REPEATS = 3;
export const STALE_DISTRUST_SAMPLES = 3;

const sameKey = (a: ViewportKey, b: ViewportKey) => a.width === b.width && a.height === b.height && a.dpr === b.dpr;

export class LayoutSettler {
  private ready = false;
  private generation = 0;
  private running: Promise<void> | null = null;
  private staleKey: ViewportKey | null = null;

  constructor(private readonly env: SettleEnv) {}

  get isReady(): boolean {
    return this.ready;
  }

  /** The viewport seen when the overlay was last hidden or preserved; not trusted at first. */
  rememberStaleKey(): void {
    this.staleKey = this.env.readViewport();
  }

  /** Settles the layout; a call while one runs joins it (and makes it start over). */
  settle(): Promise<void> {
    this.ready = false;
    this.generation++;
    if (!this.running) {
      this.running = this.run().finally(() => {
        this.running = null;
      });
    }
    return this.running;
  }

  private async run(): Promise<void> {
    let retried = false;
    for (;;) {
      const generation = this.generation;
      const key = await this.stableKey();
      if (this.env.sizeCanvases()) this.env.redrawAll();
      await this.env.nextFrame();
      await this.env.nextFrame();
      if (generation !== this.generation) continue;
      if (this.env.sizeCanvases()) this.env.redrawAll();
      this.env.watchResolution(this.env.readViewport().dpr, () => void this.settle());
      if (generation !== this.generation) continue;
      if (!key && !this.env.canvasesMatch() && !retried) {
        retried = true;
        continue;
      }
      this.ready = true;
      // A settle asked for meanwhile (it cleared the flag) runs again.
      if (generation === this.generation) return;
    }
  }

  /** The viewport once it has been seen unchanged on 3 further samples; none after 16 samples. */
  private async stableKey(): Promise<ViewportKey | null> {
    let last: ViewportKey | null = null;
    let repeats = 0;
    for (let sample = 0; sample < MAX_SAMPLES; sample++) {
      if (sample > 0) await this.env.nextFrame();
      const key = this.env.readViewport();
      if (!(key.width > 0)) {
        last = null;
        repeats = 0;
        continue;
      }
      if (this.staleKey && !sameKey(key, this.staleKey)) this.staleKey = null;
      if (this.staleKey && sample < STALE_DISTRUST_SAMPLES) {
        last = null;
        repeats = 0;
        continue;
      }
      if (last && sameKey(key, last)) {
        if (++repeats >= STABLE_REPEATS) return key;
      } else {
        last = key;
        repeats = 0;
      }
    }
    return null;
  }
}
