import type { Point } from "../model/quadratic";
import { quadraticAt } from "../model/quadratic";
import { INK_STYLE } from "./inkStyle";

/**
 * The points that replace `b` between `a` and `c`: a small quadratic arc when the path turns by
 * at least 8°, else `b` itself.
 */
export function roundCorner(a: Point, b: Point, c: Point): Point[] {
  const ux = b.x - a.x;
  const uy = b.y - a.y;
  const vx = c.x - b.x;
  const vy = c.y - b.y;
  const lu = Math.hypot(ux, uy);
  const lv = Math.hypot(vx, vy);
  if (!(lu > 1e-6) || !(lv > 1e-6)) return [{ x: b.x, y: b.y }];
  const cos = Math.max(-1, Math.min(1, (ux * vx + uy * vy) / (lu * lv)));
  const turn = (Math.acos(cos) * 180) / Math.PI;
  if (!(turn >= INK_STYLE.cornerAngleDeg)) return [{ x: b.x, y: b.y }];
  const cut = Math.min(Math.min(lu, lv) * INK_STYLE.cornerCutRatio, INK_STYLE.cornerCutMaxPx);
  const m = { x: b.x - (ux / lu) * cut, y: b.y - (uy / lu) * cut };
  const h = { x: b.x + (vx / lv) * cut, y: b.y + (vy / lv) * cut };
  const g = Math.max(2, Math.ceil(turn / INK_STYLE.cornerAngleDeg));
  const out: Point[] = [m];
  for (let k = 1; k < g; k++) out.push(quadraticAt(m, b, h, k / g));
  out.push(h);
  return out;
}
