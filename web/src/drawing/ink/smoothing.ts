import { INK_STYLE } from "./inkStyle";

/** Smoothing factor for pressure and speed at sample `i`: 1 at first, falling to 0.15 by sample 6. */
export function smoothingFactor(i: number): number {
  const warmup = INK_STYLE.pressureWarmupSamples;
  const alpha = INK_STYLE.pressureAlpha;
  return i < warmup ? 1 - (i / warmup) * (1 - alpha) : alpha;
}

export interface SmoothSample {
  x: number;
  y: number;
  p: number;
}

/** The next smoothed sample: position eased by the streamline, pressure by the factor of `i`. */
export function smoothSample(previous: SmoothSample, raw: SmoothSample, i: number, streamline: number): SmoothSample {
  const k = 1 - streamline;
  const f = smoothingFactor(i);
  return {
    x: streamline > 0 ? previous.x + (raw.x - previous.x) * k : raw.x,
    y: streamline > 0 ? previous.y + (raw.y - previous.y) * k : raw.y,
    p: previous.p + (raw.p - previous.p) * f,
  };
}
