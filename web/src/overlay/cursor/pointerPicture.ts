// The tool's cursor picture as the overlay window's own pointer. A CSS picture cursor is sent to
// the program with every pointer move and made anew into an X cursor each time, which holds each
// move's ink back by a few milliseconds; the window's own pointer is made once per picture. Where
// the page then shows the default arrow, the web view leaves the pointer to the window, so the
// page shows "default" once the picture is in place, and the CSS picture until then.
import { invoke } from "../../bridge";
import { bytesToBase64 } from "../../drawing/render/base64";
import type { CursorShape } from "./cursorShapes";

/** The program takes pictures up to this many device pixels a side, at up to this scale. */
export const MAX_PICTURE_SIDE = 256;
export const MAX_PICTURE_SCALE = 4;

/** What `set_overlay_pointer_picture` takes: straight RGBA rows in Base64, the hot spot in CSS pixels. */
export interface PointerPictureArgs {
  width: number;
  height: number;
  scale: number;
  hotX: number;
  hotY: number;
  rgba: string;
}

/** Device pixels per CSS pixel for a picture of `shape`: the screen's, whole, as far as the size allows. */
export function pictureScale(shape: CursorShape, devicePixelRatio: number): number {
  const wanted = Math.min(MAX_PICTURE_SCALE, Math.max(1, Math.round(devicePixelRatio || 1)));
  const side = Math.max(shape.width, shape.height, 1);
  return Math.max(1, Math.min(wanted, Math.floor(MAX_PICTURE_SIDE / side)));
}

/** The picture's size and hot spot at `scale`, the hot spot kept inside the picture. */
export function pictureGeometry(shape: CursorShape, scale: number): Omit<PointerPictureArgs, "rgba"> {
  const width = Math.min(MAX_PICTURE_SIDE, Math.max(1, Math.round(shape.width * scale)));
  const height = Math.min(MAX_PICTURE_SIDE, Math.max(1, Math.round(shape.height * scale)));
  const inside = (hot: number, side: number) => Math.min(Math.max(0, Math.round(hot)), Math.floor((side - 1) / scale));
  return { width, height, scale, hotX: inside(shape.hotX, width), hotY: inside(shape.hotY, height) };
}

/** Draws the shape's SVG at `scale` and reads its pixels. */
export async function rasterizeShape(shape: CursorShape, scale: number): Promise<PointerPictureArgs> {
  const geometry = pictureGeometry(shape, scale);
  const image = new Image();
  image.src = `data:image/svg+xml,${encodeURIComponent(shape.svg)}`;
  await image.decode();
  const canvas = document.createElement("canvas");
  canvas.width = geometry.width;
  canvas.height = geometry.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2D context for the pointer picture");
  ctx.drawImage(image, 0, 0, geometry.width, geometry.height);
  return { ...geometry, rgba: bytesToBase64(ctx.getImageData(0, 0, geometry.width, geometry.height).data) };
}

function sendPicture(picture: PointerPictureArgs | null): Promise<unknown> {
  return invoke("set_overlay_pointer_picture", { picture });
}

const KEPT_PICTURES = 8;

function keyOf(shape: CursorShape, scale: number): string {
  return `${scale}|${shape.hotX},${shape.hotY}|${shape.width}x${shape.height}|${shape.svg}`;
}

/**
 * Keeps the window's pointer picture in step with the picture the page wants. Requests go out in
 * order, and a picture that is no longer wanted once drawn is never sent, so the last one sent is
 * the one wanted.
 */
export class OverlayPointerPicture {
  private wanted: string | null = null;
  private shown: string | null = null;
  private sentSome = false;
  /** Pictures drawn lately, by key: going back to a tool or colour sends its picture at once. */
  private readonly drawn = new Map<string, Promise<PointerPictureArgs>>();
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly rasterize: (shape: CursorShape, scale: number) => Promise<PointerPictureArgs> = rasterizeShape,
    private readonly send: (picture: PointerPictureArgs | null) => Promise<unknown> = sendPicture,
  ) {}

  /** Asks for `shape` as the window's pointer (none: the desktop's arrow). */
  want(shape: CursorShape | null, scale: number): void {
    const key = shape ? keyOf(shape, scale) : null;
    if (key === this.wanted) return;
    this.wanted = key;
    if (this.shown !== null) {
      this.shown = null;
      this.notify();
    }
    if (!shape || key === null) {
      if (this.sentSome) this.send(null).catch(() => undefined);
      return;
    }
    this.drawnPicture(key, shape, scale)
      .then((picture) => {
        if (this.wanted !== key) return;
        this.sentSome = true;
        return this.send(picture).then(() => {
          if (this.wanted !== key) return;
          this.shown = key;
          this.notify();
        });
      })
      // The CSS picture stays: the pointer looks the same, each move only costs more.
      .catch((error) => console.warn("Overlay pointer picture not set:", error));
  }

  private drawnPicture(key: string, shape: CursorShape, scale: number): Promise<PointerPictureArgs> {
    let picture = this.drawn.get(key);
    if (!picture) {
      picture = this.rasterize(shape, scale);
      picture.catch(() => this.drawn.delete(key));
      this.drawn.set(key, picture);
      if (this.drawn.size > KEPT_PICTURES) this.drawn.delete(this.drawn.keys().next().value as string);
    }
    return picture;
  }

  /** Whether the window's pointer shows `shape` now, so that the page may show the default arrow. */
  shows(shape: CursorShape, scale: number): boolean {
    return this.shown !== null && this.shown === keyOf(shape, scale);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}
