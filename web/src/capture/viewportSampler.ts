/** The overlay viewport: CSS size and device pixel ratio. */
export interface Viewport {
  width: number;
  height: number;
  dpr: number;
}

/** Equal exactly when width, height and ratio are; empty while the window has no real size. */
export function viewportKey(v: Viewport): string {
  if (!(v.width >= 2) || !(v.height >= 2)) return "";
  return `${v.width}x${v.height}@${v.dpr}`;
}

export interface SamplerState {
  last: string;
  stable: number;
  accepted: boolean;
}

export const SAMPLER_START: SamplerState = { last: "", stable: 0, accepted: false };

/** Repeats of the same key needed after its first reading. */
export const STABLE_REPEATS = 2;
/** Before this sample the size from before the capture does not count: the window is still moving. */
const STALE_FROM_SAMPLE = 3;
export const MAX_SAMPLES = 8;

/**
 * One reading of the viewport while waiting for the window to settle after it was placed on the
 * captured monitor. A key is accepted once it has been read three times in a row.
 */
export function sampleViewport(state: SamplerState, key: string, staleKey: string, index: number): SamplerState {
  if (key === "" || (key === staleKey && index < STALE_FROM_SAMPLE)) return { last: key, stable: 0, accepted: false };
  if (key === state.last) {
    const stable = state.stable + 1;
    return { last: key, stable, accepted: stable >= STABLE_REPEATS };
  }
  return { last: key, stable: 0, accepted: false };
}
