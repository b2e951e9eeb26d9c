// Images of the drawing: a PNG of the whole canvas (pages, snapshots, whiteboard copies) and the
// ink layer handed to a screen capture.
import { alphaBounds, growPixelBox, type PixelBox } from "./alphaBounds";
import { bytesToBase64 } from "./base64";
import { packInkRuns } from "./inkRuns";
import { paintAction } from "./paintAction";
import type { DrawingAction } from "../model/types";
import type { Renderer } from "./renderer";
import type { RenderPort, Surface } from "./port";

export interface CaptureInkLayer {
  pngBase64?: string;
  /** The layer's visible pixels as runs along its rows (see `packInkRuns`). */
  runsBase64?: string;
  width: number;
  height: number;
  offsetX: number;
  offsetY: number;
  /** The whole canvas bitmap the layer was cut from, device pixels (the native side scales by it). */
  canvasWidth: number;
  canvasHeight: number;
}

/** Above this share of the bitmap, the ink goes out as PNG rather than as runs of raw RGBA. */
export const RAW_AREA_SHARE = 0.35;

/**
 * Gives an export's surface's pixels back at once: a canvas holds them until the page's garbage
 * collector gets to it, and a screen-sized one per snapshot or capture piled up in the web process.
 */
function release(surface: Surface): void {
  surface.resize(0, 0);
}

/** A part of the page, CSS pixels. */
export interface PageArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The drawing as a PNG data address; with `area`, only that part of the page (the overlay's
 * window reaches a row past its monitor, which an exported page leaves out).
 */
export function exportAsDataURL(renderer: Renderer, background?: string, area?: PageArea | null, port?: RenderPort): string | null {
  const composed = renderer.compose(background, false);
  if (composed === null) return null;
  if (composed === "unavailable") return renderer.historyDataURL();
  try {
    const box = area && port ? pixelBoxOf(area, renderer.scale, composed) : null;
    if (!box) return composed.toDataURL();
    const crop = port!.createSurface(box.width, box.height);
    const ctx = crop?.getContext();
    if (!crop || !ctx) return composed.toDataURL();
    try {
      ctx.drawImage(composed.image, box.x, box.y, box.width, box.height, 0, 0, box.width, box.height);
      return crop.toDataURL();
    } finally {
      release(crop);
    }
  } finally {
    release(composed);
  }
}

/** How wide a thumbnail is painted: the snapshot list shows it 64 px wide, on dense screens at several times that. */
export const THUMBNAIL_WIDTH = 320;

/**
 * A small picture of `records` as the canvas would show them, `THUMBNAIL_WIDTH` wide with the
 * canvas's proportions: scaled down from the canvas's picture of them when the renderer holds one
 * (the drawing a clear just took away), which costs the same however many records it shows, else
 * painted afresh off-screen (a page not shown). None before the canvas has a size.
 */
export function thumbnailOf(renderer: Renderer, port: RenderPort, records: readonly DrawingAction[]): string | null {
  const css = renderer.cssSize;
  if (!css || css.width <= 0 || css.height <= 0) return null;
  const scale = Math.min(1, THUMBNAIL_WIDTH / css.width);
  const width = Math.max(1, Math.round(css.width * scale));
  const height = Math.max(1, Math.round(css.height * scale));
  const surface = port.createSurface(width, height);
  if (!surface) return null;
  try {
    const ctx = surface.getContext();
    if (!ctx) return null;
    const picture = renderer.pictureOf(records);
    if (picture && picture.width > 0 && picture.height > 0) {
      ctx.imageSmoothingEnabled = true;
      // Lines a few pixels wide shrink to a fraction of one: every source pixel must count.
      ctx.imageSmoothingQuality = "high";
      ctx.drawImage(picture.image, 0, 0, picture.width, picture.height, 0, 0, width, height);
      return surface.toDataURL();
    }
    const target = { ctx, scale, originX: 0, originY: 0, width, height };
    const services = renderer.services();
    for (const record of records) paintAction(services, target, record);
    return surface.toDataURL();
  } finally {
    release(surface);
  }
}

/** `area` in the bitmap's pixels, within it; none when it is the whole bitmap or lies outside it. */
function pixelBoxOf(area: PageArea, scale: number, surface: Surface): PixelBox | null {
  const x = Math.max(0, Math.round(area.x * scale));
  const y = Math.max(0, Math.round(area.y * scale));
  const width = Math.min(surface.width, Math.round((area.x + area.width) * scale)) - x;
  const height = Math.min(surface.height, Math.round((area.y + area.height) * scale)) - y;
  if (width <= 0 || height <= 0) return null;
  if (x === 0 && y === 0 && width === surface.width && height === surface.height) return null;
  return { x, y, width, height };
}

function pngOf(port: RenderPort, source: CanvasImageSource, box: PixelBox): string | null {
  const crop = port.createSurface(box.width, box.height);
  if (!crop) return null;
  try {
    const ctx = crop.getContext();
    if (!ctx) return null;
    ctx.drawImage(source, box.x, box.y, box.width, box.height, 0, 0, box.width, box.height);
    const url = crop.toDataURL();
    const at = url.indexOf("base64,");
    return at < 0 ? null : url.slice(at + "base64,".length);
  } finally {
    release(crop);
  }
}

/**
 * The drawn ink as the capture takes it: the box around every visible pixel (grown by 2), in
 * device pixels. The box is sent cropped only while the bitmap is at the full pixel ratio and the
 * box does not start at (0, 0); otherwise the whole bitmap goes with zero offsets, which the
 * native side can scale to the screen. Without a background only the visible pixels travel, as
 * runs; `mark` hears the steps (journalled with their times).
 */
export function exportCaptureInkLayer(
  renderer: Renderer,
  port: RenderPort,
  background?: string,
  mark: (step: string) => void = () => {},
): CaptureInkLayer | null {
  const source = renderer.exportSurface(background);
  if (source === null || source === "unavailable") return null;
  mark("composed");
  try {
    return inkLayerOf(renderer, port, source.surface, background, mark);
  } finally {
    if (source.composed) release(source.surface);
  }
}

function inkLayerOf(
  renderer: Renderer,
  port: RenderPort,
  source: Surface,
  background: string | undefined,
  mark: (step: string) => void,
): CaptureInkLayer | null {
  const ctx = source.getContext()!;
  const { width, height } = source;
  const whole: PixelBox = { x: 0, y: 0, width, height };
  // Only where the records painted is read while the history canvas is the source: the page keeps
  // a screen-sized pixel copy per capture until its garbage collector runs, which on a quiet page
  // can be never.
  const region = source === renderer.historySurface ? renderer.inkRegion() : "whole";
  if (region === null) return null;
  let read = region === "whole" ? whole : region;
  let image = ctx.getImageData(read.x, read.y, read.width, read.height);
  mark("read");
  let ink = within(alphaBounds(image.data, read.width, read.height), read);
  mark("bounded");
  if (!ink) return null;
  let box = growPixelBox(ink, 2, width, height);
  const capped = renderer.canvasSize?.capped === true;
  if (capped || (box.x === 0 && box.y === 0)) box = whole;
  // Ink at the edge of the part read, or a box beyond it, may go on outside it: read it all.
  if (!contains(read, box) || (read !== whole && touchesInnerEdge(ink, read, width, height))) {
    read = whole;
    image = ctx.getImageData(0, 0, width, height);
    ink = alphaBounds(image.data, width, height)!;
    box = growPixelBox(ink, 2, width, height);
    if (capped || (box.x === 0 && box.y === 0)) box = whole;
  }
  const place = { width: box.width, height: box.height, offsetX: box.x, offsetY: box.y, canvasWidth: width, canvasHeight: height };
  if (!background) {
    const inRead = { x: box.x - read.x, y: box.y - read.y, width: box.width, height: box.height };
    const crop =
      box.width === read.width
        ? image.data.subarray(inRead.y * read.width * 4, (inRead.y + box.height) * read.width * 4)
        : cropRows(image.data, read.width, inRead);
    const runs = packInkRuns(crop, box.width, box.height);
    if (runs.pixels <= RAW_AREA_SHARE * width * height) return { runsBase64: bytesToBase64(runs.bytes), ...place };
  }
  const png = pngOf(port, source.image, box);
  return png === null ? null : { pngBase64: png, ...place };
}

/** `box`, found in pixels read at `read`, in the bitmap's own pixels. */
function within(box: PixelBox | undefined, read: PixelBox): PixelBox | undefined {
  return box && { ...box, x: box.x + read.x, y: box.y + read.y };
}

function contains(outer: PixelBox, box: PixelBox): boolean {
  return box.x >= outer.x && box.y >= outer.y && box.x + box.width <= outer.x + outer.width && box.y + box.height <= outer.y + outer.height;
}

/** Whether `ink` reaches a side of `read` that is not the bitmap's own edge. */
function touchesInnerEdge(ink: PixelBox, read: PixelBox, width: number, height: number): boolean {
  return (
    (ink.x === read.x && read.x > 0) ||
    (ink.y === read.y && read.y > 0) ||
    (ink.x + ink.width === read.x + read.width && read.x + read.width < width) ||
    (ink.y + ink.height === read.y + read.height && read.y + read.height < height)
  );
}

function cropRows(data: Uint8ClampedArray, width: number, box: PixelBox): Uint8ClampedArray {
  const bytes = new Uint8ClampedArray(box.width * box.height * 4);
  for (let row = 0; row < box.height; row++) {
    const from = ((box.y + row) * width + box.x) * 4;
    bytes.set(data.subarray(from, from + box.width * 4), row * box.width * 4);
  }
  return bytes;
}
