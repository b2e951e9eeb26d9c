import type { Handle, Rect } from "./selectionRect";

/** How far from an edge or corner (CSS pixels) a press still takes its handle. */
const HANDLE_RADIUS = 8;

/** The handle under (x, y): corners before edges, each within `radius` of its edge lines. */
export function handleAt(r: Rect, x: number, y: number, radius = HANDLE_RADIUS): Handle | null {
  const left = r.x;
  const right = r.x + r.width;
  const top = r.y;
  const bottom = r.y + r.height;
  const nearLeft = Math.abs(x - left) <= radius;
  const nearRight = Math.abs(x - right) <= radius;
  const nearTop = Math.abs(y - top) <= radius;
  const nearBottom = Math.abs(y - bottom) <= radius;
  const inX = x >= left - radius && x <= right + radius;
  const inY = y >= top - radius && y <= bottom + radius;
  if (nearLeft && nearTop) return "nw";
  if (nearRight && nearTop) return "ne";
  if (nearLeft && nearBottom) return "sw";
  if (nearRight && nearBottom) return "se";
  if (nearTop && inX) return "n";
  if (nearBottom && inX) return "s";
  if (nearLeft && inY) return "w";
  if (nearRight && inY) return "e";
  return null;
}

const HANDLE_CURSORS: Record<Handle, string> = {
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
  nw: "nwse-resize",
  se: "nwse-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
};

function handleCursor(handle: Handle): string {
  return HANDLE_CURSORS[handle];
}

/** The pointer's shape: a handle's (also while resizing), "move" over the selection, else a crosshair. */
export function captureCursor(at: { handle: Handle | null; autoSnap: boolean; overSelection: boolean }): string {
  if (at.handle) return handleCursor(at.handle);
  if (at.autoSnap || !at.overSelection) return "crosshair";
  return "move";
}

/** Where the eight handles are drawn: corners and edge midpoints. */
export function handlePoints(r: Rect): { handle: Handle; x: number; y: number }[] {
  const cx = r.x + r.width / 2;
  const cy = r.y + r.height / 2;
  const right = r.x + r.width;
  const bottom = r.y + r.height;
  return [
    { handle: "nw", x: r.x, y: r.y },
    { handle: "n", x: cx, y: r.y },
    { handle: "ne", x: right, y: r.y },
    { handle: "e", x: right, y: cy },
    { handle: "se", x: right, y: bottom },
    { handle: "s", x: cx, y: bottom },
    { handle: "sw", x: r.x, y: bottom },
    { handle: "w", x: r.x, y: cy },
  ];
}
