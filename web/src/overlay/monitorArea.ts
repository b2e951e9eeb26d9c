// The part of the overlay's page that lies on its monitor: the overlay's window reaches a row
// past the monitor's edge (window managers take a window of exactly a monitor's size for a
// fullscreen program), and an exported page is the monitor's size.
import { getCurrentWindow, invoke, viewportSize } from "../bridge";
import type { PageArea } from "../drawing/render/exportImage";
import { answerOr } from "../page/failures";

interface Bounds {
  left: number;
  top: number;
  width: number;
  height: number;
}

function boundsOf(value: unknown): Bounds | null {
  if (value === null || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const all = ["left", "top", "width", "height"].every((k) => typeof v[k] === "number" && Number.isFinite(v[k]));
  return all ? (v as unknown as Bounds) : null;
}

/** `monitor` (logical pixels) within a page whose window's origin is `origin`; none when they do not meet. */
export function monitorPart(monitor: Bounds, origin: { x: number; y: number }, viewport: { width: number; height: number }): PageArea | null {
  const x = Math.max(0, monitor.left - origin.x);
  const y = Math.max(0, monitor.top - origin.y);
  const width = Math.min(viewport.width, monitor.left + monitor.width - origin.x) - x;
  const height = Math.min(viewport.height, monitor.top + monitor.height - origin.y) - y;
  return width > 0 && height > 0 ? { x, y, width, height } : null;
}

/** The monitor's part of this overlay page now; none when the window or the monitor is unknown (the whole page then). */
export async function overlayMonitorArea(): Promise<PageArea | null> {
  const win = getCurrentWindow();
  const [bounds, position, scale] = await Promise.all([
    answerOr(invoke<unknown>("get_overlay_monitor_logical_bounds"), null),
    answerOr(win.outerPosition(), null),
    answerOr(win.scaleFactor(), null),
  ]);
  const monitor = boundsOf(bounds);
  if (!monitor || !position || !scale || !(scale > 0)) return null;
  return monitorPart(monitor, { x: position.x / scale, y: position.y / scale }, viewportSize());
}
