import type { Rect } from "./selectionRect";

/** Height of the action bar, CSS pixels. */
export const ACTION_BAR_HEIGHT = 46;
const BAR_GAP = 8;
const BAR_HALF_WIDTH = 210;
const LABEL_WIDTH = 160;

/** The selection's size in physical pixels, as "width × height". */
export function sizeLabel(r: Rect, dpr: number): string {
  const physical = (v: number) => Math.max(0, Math.round(v * dpr));
  return `${physical(r.width)} × ${physical(r.height)}`;
}

/** The size label sits above the selection, or inside its top when there is no room above. */
export function sizeLabelPosition(r: Rect, viewportWidth: number): { top: number; left: number } {
  const top = r.y > 30 ? r.y - 26 : r.y + 8;
  const left = Math.min(Math.max(0, r.x), Math.max(0, viewportWidth - LABEL_WIDTH));
  return { top: Math.round(top), left: Math.round(left) };
}

/** The action bar goes below the selection, else above it, else inside its bottom. */
export function actionBarTop(r: Rect, viewportHeight: number): number {
  let top = r.y + r.height + BAR_GAP;
  if (top + ACTION_BAR_HEIGHT > viewportHeight) top = r.y - ACTION_BAR_HEIGHT - BAR_GAP;
  if (top < BAR_GAP) top = Math.max(BAR_GAP, r.y + r.height - ACTION_BAR_HEIGHT - BAR_GAP);
  return Math.round(top);
}

/** Horizontal offset of the bar's centre from the viewport's, keeping the bar on screen. */
export function actionBarOffset(r: Rect, viewportWidth: number): number {
  const centre = Math.min(Math.max(r.x + r.width / 2, BAR_HALF_WIDTH), Math.max(BAR_HALF_WIDTH, viewportWidth - BAR_HALF_WIDTH));
  return centre - viewportWidth / 2;
}
