// Constants of ink strokes: the nib and smoothing style, the taper profiles and the speed profile.

export interface InkStyle {
  pressureFloor: number;
  pressureRange: number;
  positionStreamline: number;
  pressureAlpha: number;
  pressureWarmupSamples: number;
  pruneAngleDeg: number;
  pruneAreaRatio: number;
  cornerAngleDeg: number;
  cornerCutRatio: number;
  cornerCutMaxPx: number;
}

export const INK_STYLE: Readonly<InkStyle> = {
  pressureFloor: 0.55,
  pressureRange: 0.9,
  positionStreamline: 0.65,
  pressureAlpha: 0.15,
  pressureWarmupSamples: 6,
  pruneAngleDeg: 3,
  pruneAreaRatio: 0,
  cornerAngleDeg: 8,
  cornerCutRatio: 0.5,
  cornerCutMaxPx: 8,
};

/** Straight and curved locked strokes: no positional smoothing. */
export const LOCKED_INK_STYLE: Readonly<InkStyle> = { ...INK_STYLE, positionStreamline: 0 };

export interface TaperProfile {
  startLength: number;
  startTipScale: number;
  startExponent: number;
  startSkew: number;
  endLength: number;
  endTipScale: number;
  profileExponent: number;
  maxLengthRatio: number;
  speedLengthGain: number;
  speedTipGain: number;
  skew: number;
  skewTurn: number;
}

export const TAPERED_PROFILE: Readonly<TaperProfile> = {
  startLength: 1,
  startTipScale: 0.28,
  startExponent: 0.8,
  startSkew: 0.6,
  endLength: 3.2,
  endTipScale: 0.24,
  profileExponent: 2.4,
  maxLengthRatio: 0.7,
  speedLengthGain: 0.9,
  speedTipGain: 0.4,
  skew: 0.5,
  skewTurn: 1,
};

export const FLAT_PROFILE: Readonly<TaperProfile> = {
  startLength: 0,
  startTipScale: 1,
  startExponent: 1,
  startSkew: 0,
  endLength: 0,
  endTipScale: 1,
  profileExponent: 1,
  maxLengthRatio: 0,
  speedLengthGain: 0,
  speedTipGain: 0,
  skew: 0,
  skewTurn: 1,
};

export interface SpeedProfile {
  typicalSpeed: number;
  gain: number;
  slowScale: number;
  fastScale: number;
  maxSpeed: number;
}

export const SPEED_PROFILE: Readonly<SpeedProfile> = {
  typicalSpeed: 0.9,
  gain: 0.4,
  slowScale: 1.3,
  fastScale: 0.42,
  maxSpeed: 30,
};

export const MIN_NODE_RADIUS = 0.18;

/** One circle of the ink's nib chain. */
export interface InkNode {
  x: number;
  y: number;
  r: number;
}

/** What a stroke is built with: the tapered profile and speed profile only for pens with taper on. */
export interface InkRecipe {
  style: Readonly<InkStyle>;
  profile: Readonly<TaperProfile>;
  speed: Readonly<SpeedProfile> | null;
}

export function inkRecipe(tool: string, locked: boolean, taperOn: boolean): InkRecipe {
  if (tool === "pen" && taperOn && !locked) return { style: INK_STYLE, profile: TAPERED_PROFILE, speed: SPEED_PROFILE };
  return { style: locked ? LOCKED_INK_STYLE : INK_STYLE, profile: FLAT_PROFILE, speed: null };
}
