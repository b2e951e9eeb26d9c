// Ellipse rules: when an ellipse counts as a circle, and how finely it is walked for hit tests.

export function isCircle(rx: number, ry: number): boolean {
  const m = Math.max(rx, ry);
  return m >= 2 && Math.abs(rx - ry) <= Math.max(1, 0.02 * m);
}

export function centerDotRadius(lineWidth: number): number {
  return Math.max(1.75, 0.45 * lineWidth);
}

/** Segments for walking an ellipse: about 6 px each by its perimeter, within 48..256. */
export function ellipseSegmentCount(a: number, b: number): number {
  const perimeter = Math.PI * (3 * (a + b) - Math.sqrt((3 * a + b) * (a + 3 * b)));
  const n = Math.ceil(perimeter / 6);
  return Number.isFinite(n) ? Math.min(256, Math.max(48, n)) : 48;
}

export function ellipsePolygon(cx: number, cy: number, a: number, b: number, segments: number): { x: number; y: number }[] {
  const out = [];
  for (let k = 0; k < segments; k++) {
    const t = (2 * Math.PI * k) / segments;
    out.push({ x: cx + a * Math.cos(t), y: cy + b * Math.sin(t) });
  }
  return out;
}
