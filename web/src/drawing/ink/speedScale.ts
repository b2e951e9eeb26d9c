import type { StrokePoint } from "../model/types";
import type { SpeedProfile } from "./inkStyle";
import { smoothingFactor } from "./smoothing";

/**
 * The speed scale of sample `i`: slow drawing thickens the nib up to 1.3 times, fast drawing thins
 * it down to 0.42 times. Samples without usable time stamps keep scale 1, and so does the way from
 * the press to the first move: pressed as the overlay shows, the busy X server hands the press and
 * the first move over together, stamped a millisecond apart, and that way counted as a flick drew
 * the stroke's start too thin to see.
 */
export function speedScaleAt(
  profile: SpeedProfile,
  previousScale: number,
  previous: StrokePoint | undefined,
  sample: StrokePoint,
  i: number,
): number {
  if (i <= 1 || !previous || previous.t === undefined || sample.t === undefined) return 1;
  const dt = sample.t - previous.t;
  if (!(dt > 0)) return 1;
  const v = Math.hypot(sample.x - previous.x, sample.y - previous.y) / dt;
  const target =
    v > 0
      ? Math.min(
          profile.slowScale,
          Math.max(profile.fastScale, 1 - (profile.gain * (Math.min(v, profile.maxSpeed) - profile.typicalSpeed)) / profile.typicalSpeed),
        )
      : profile.slowScale;
  const scale = previousScale + (target - previousScale) * smoothingFactor(i);
  return Number.isFinite(scale) ? scale : 1;
}
