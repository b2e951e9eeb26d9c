// The page-wide ink-taper switch, shared by every stroke built on the page.

let taperOn = true;

export function inkTaperEnabled(): boolean {
  return taperOn;
}

/** Sets the switch; true when it changed. */
export function setInkTaperEnabled(on: boolean): boolean {
  if (taperOn === on) return false;
  taperOn = on;
  return true;
}
