/** A sampled pressure as records keep it: missing, zero or negative is 0.5, else within 0.05..1. */
export function normalizePressure(pressure: unknown): number {
  if (typeof pressure !== "number" || Number.isNaN(pressure) || pressure <= 0) return 0.5;
  return Math.min(1, Math.max(0.05, pressure));
}
