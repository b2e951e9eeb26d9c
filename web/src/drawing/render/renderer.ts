// The two visible canvases and their caches: the history canvas (everything committed, copied
// from a cache that appending paints into one record at a time) and the preview canvas above it.
import { LiveInk } from "../ink/liveInk";
import { nibRadius, usesPressure } from "../ink/nib";
import { computeBounds } from "../model/bounds";
import { unionBounds } from "../model/geometry";
import type { Bounds, DrawingAction } from "../model/types";
import type { PixelBox } from "./alphaBounds";
import { clampBox, deviceBox, recordBox, recordOverlaps, unionDirty, type Dirty } from "./dirtyBox";
import { canvasSizeFor, MAX_BITMAP_PIXELS, type CanvasSize, type Viewport } from "./canvasScale";
import { EraserCompositor, paintAction, type PaintServices, type PaintTarget } from "./paintAction";
import { PathCache } from "./pathCache";
import { surfaceAtSize, type RenderPort, type Surface } from "./port";
import { isSolidInk } from "../tables/tools";

/** Something painted on the preview and in exports (laser trails) or on the preview only (selection). */
/** Paints a layer; answers false when it painted nothing (undefined counts as painted). */
export type LayerPainter = (target: PaintTarget) => boolean | void;

/** What the renderer paints, read from the engine at paint time. */
export interface RenderSource {
  actions(): readonly DrawingAction[];
  /**
   * The records that may paint inside `area` (CSS pixels), in paint order, found without walking
   * the list; without it the whole list is walked.
   */
  actionsNear?(area: Bounds): readonly DrawingAction[];
  /** The cache is kept while the drawing is empty (a redo may bring records back). */
  keepsCache?(): boolean;
  activeStroke(): DrawingAction | null;
  taperOn(): boolean;
  /** The stroke being drawn is a stroke-mode eraser (its cut shows live on the history canvas). */
  erasesLive(): boolean;
  /**
   * A frame may have made pixels transparent again (a repainted history, a preview that was not
   * just the same stroke growing): a transparent window without compositing must repaint whole.
   */
  alphaLowered?(): void;
}

/** What the preview canvas showed in its last frame: nothing, one live stroke, or anything else. */
type PreviewShows = "nothing" | "other" | DrawingAction;

export interface VisibleSurface extends Surface {
  setCssSize?(width: number, height: number): void;
}

/** The largest drag snapshot kept off-screen; larger drags paint their records directly. */
export const MAX_SNAPSHOT_SIDE = 8192;

interface DragState {
  records: DrawingAction[];
  set: Set<DrawingAction>;
  dx: number;
  dy: number;
  snapshot: Surface | null;
  origin: { x: number; y: number };
  valid: boolean;
}

/** The largest box (device pixels) whose pixels are kept beneath the newest record: about a megabyte. */
const MAX_BENEATH_PIXELS = 256 * 1024;

export class Renderer {
  readonly paths = new PathCache();
  readonly live: LiveInk;
  readonly compositor: EraserCompositor;
  private history: VisibleSurface | null = null;
  private preview: VisibleSurface | null = null;
  private cache: Surface | null = null;
  private cacheValid = false;
  private cacheScale = 0;
  private size: CanvasSize | null = null;
  private historyDirty = false;
  /**
   * The history canvas will show something other than what it showed plus opaque ink laid on
   * top (a clear, an undo, an edit, a new size): its next pass may lower alpha.
   */
  private historyChanged = true;
  private previewDirty = false;
  /** What the input handlers drew on the preview since its last frame, which clears it. */
  private previewDirect: Dirty = null;
  /** The stroke whose samples the input handlers drew since the preview's last frame. */
  private directInk: DrawingAction | null = null;
  /** The live ink of the stroke on the preview started over (straightened, restyled). */
  private liveRestarted = false;
  private frame: number | null = null;
  private drag: DragState | null = null;
  private previewShows: PreviewShows = "nothing";
  /** The device pixels the preview's last frame painted: the live stroke, and everything else. */
  private previewLive: Dirty = null;
  private previewOther: Dirty = "whole";
  /** The history canvas pixels that differ from the cache: only appended records, or unknown. */
  private historyStale: Dirty = "whole";
  /** Off, every frame clears and paints whole canvases (tests compare the two ways). */
  boxes = true;
  /** The boxes the last frame cleared and painted, history then preview (tests and benchmarks read them). */
  lastRepaint: { history?: Dirty; preview?: Dirty } = {};
  /** Painted on the preview and in exports (laser trails). */
  trailsLayer: LayerPainter | null = null;
  /** Whether the trails layer would paint anything now. */
  trailsShowing: () => boolean = () => false;
  /** Painted last on the preview (selection frames, handles, marquee). */
  overlayLayer: LayerPainter | null = null;
  /** Where the overlay layer paints now (CSS pixels; null: nothing); without it, anywhere. */
  overlayBounds: (() => Bounds | null) | null = null;
  /** Painters for strokes in progress that are not painted as records (the laser). */
  readonly strokePainters = new Map<string, (target: PaintTarget, action: DrawingAction) => void>();
  /** Counts records painted into the history cache (benchmarks and tests read it). */
  cachePaints = 0;
  /** Counts every change of the cache's pixels. */
  private cacheVersion = 0;
  /**
   * The cache's pixels under the newest record from before it was painted there, while nothing
   * else has changed the cache since: undoing that record puts them back, as the least an undo
   * does, instead of repainting every record under its box.
   */
  private beneath: { action: DrawingAction; box: PixelBox; surface: Surface; version: number } | null = null;
  private beneathSurface: Surface | null = null;
  /**
   * The cache as a clear found it, set aside with the clear that emptied the list while the
   * drawing stays empty: undoing that clear puts the picture back whole in one copy instead of
   * painting every record again.
   */
  private cleared: { owner: object; records: readonly DrawingAction[]; surface: Surface; scale: number } | null = null;

  constructor(
    private readonly port: RenderPort,
    private readonly source: RenderSource,
  ) {
    this.live = new LiveInk(port);
    this.compositor = new EraserCompositor(port);
  }

  attach(history: VisibleSurface | null, preview: VisibleSurface | null): void {
    this.history = history;
    this.preview = preview;
    this.size = null;
    this.cacheValid = false;
    this.historyDirty = this.previewDirty = true;
    this.historyChanged = true;
    this.historyStale = this.previewOther = "whole";
  }

  get canvasSize(): CanvasSize | null {
    return this.size;
  }

  get historySurface(): Surface | null {
    return this.history;
  }

  get hasHistoryCanvas(): boolean {
    return this.history !== null;
  }

  /** Sizes both canvases for the viewport; true when anything changed. */
  resize(viewport: Viewport): boolean {
    const size = canvasSizeFor(viewport);
    const previous = this.size;
    const changed =
      !previous ||
      previous.bitmapWidth !== size.bitmapWidth ||
      previous.bitmapHeight !== size.bitmapHeight ||
      previous.cssWidth !== size.cssWidth ||
      previous.cssHeight !== size.cssHeight ||
      this.history?.width !== size.bitmapWidth ||
      this.history?.height !== size.bitmapHeight;
    if (!changed) return false;
    this.size = size;
    this.dropCleared();
    for (const surface of [this.history, this.preview]) {
      surface?.resize(size.bitmapWidth, size.bitmapHeight);
      surface?.setCssSize?.(size.cssWidth, size.cssHeight);
    }
    this.historyDirty = this.previewDirty = true;
    this.historyChanged = true;
    this.historyStale = this.previewOther = "whole";
    return true;
  }

  matches(viewport: Viewport): boolean {
    const size = canvasSizeFor(viewport);
    return (
      this.size !== null &&
      this.size.bitmapWidth === size.bitmapWidth &&
      this.size.bitmapHeight === size.bitmapHeight &&
      this.history?.width === size.bitmapWidth &&
      this.history?.height === size.bitmapHeight
    );
  }

  get scale(): number {
    return this.size?.scale ?? 1;
  }

  /** The canvas's size in CSS pixels; none before the first layout. */
  get cssSize(): { width: number; height: number } | null {
    return this.size ? { width: this.size.cssWidth, height: this.size.cssHeight } : null;
  }

  services(): PaintServices {
    return { port: this.port, paths: this.paths, compositor: this.compositor, taperOn: this.source.taperOn() };
  }

  // ---- scheduling ----

  markHistoryDirty(): void {
    this.historyDirty = true;
    this.historyChanged = true;
    this.historyStale = "whole";
  }

  markPreviewDirty(): void {
    this.previewDirty = true;
  }

  /** The history cache must be rebuilt from the list (an edit changed existing records). */
  invalidateHistory(): void {
    this.cacheValid = false;
    this.historyDirty = true;
    this.historyChanged = true;
    this.historyStale = "whole";
  }

  requestRepaint(): void {
    if (this.frame !== null) return;
    this.frame = this.port.requestFrame(() => {
      this.frame = null;
      this.repaintDirty();
    });
  }

  repaintNow(): void {
    if (this.frame !== null) {
      this.port.cancelFrame(this.frame);
      this.frame = null;
    }
    this.repaintDirty();
  }

  repaintDirty(): void {
    if (this.historyDirty || this.previewDirty) this.lastRepaint = {};
    if (this.historyDirty) this.historyPass();
    if (this.previewDirty) this.previewPass();
  }

  // ---- history ----

  private target(surface: Surface, originX = 0, originY = 0): PaintTarget | null {
    const ctx = surface.getContext();
    if (!ctx) return null;
    return { ctx, scale: this.scale, originX, originY, width: surface.width, height: surface.height };
  }

  /** Makes the history cache hold every committed record (except dragged ones); false without canvases. */
  private ensureCache(): boolean {
    const history = this.history;
    if (!history || history.width === 0 || history.height === 0) return false;
    if (!this.cache || this.cache.width !== history.width || this.cache.height !== history.height) {
      this.cache = surfaceAtSize(this.port, this.cache, history.width, history.height);
      this.cacheValid = false;
    }
    if (!this.cache) return false;
    if (this.cacheScale !== this.scale) this.cacheValid = false;
    if (this.cacheValid) return true;
    const target = this.target(this.cache);
    if (!target) return false;
    target.ctx.setTransform(1, 0, 0, 1, 0, 0);
    target.ctx.clearRect(0, 0, this.cache.width, this.cache.height);
    const services = this.services();
    const skip = this.drag?.set;
    for (const action of this.source.actions()) {
      if (skip?.has(action)) continue;
      paintAction(services, target, action);
      this.cachePaints++;
    }
    this.cacheScale = this.scale;
    this.cacheValid = true;
    this.cacheVersion++;
    return true;
  }

  /** Keeps the cache's pixels under `action`'s box before it is painted on top (small boxes only). */
  private keepBeneath(action: DrawingAction): void {
    this.beneath = null;
    const cache = this.cache;
    const whole = recordBox(action, this.scale, true);
    const box = cache && whole && whole !== "whole" ? clampBox(whole, cache.width, cache.height) : null;
    if (!cache || !box || box.width * box.height > MAX_BENEATH_PIXELS) return;
    this.beneathSurface = surfaceAtSize(this.port, this.beneathSurface, box.width, box.height);
    const ctx = this.beneathSurface?.getContext();
    if (!this.beneathSurface || !ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, box.width, box.height);
    ctx.drawImage(cache.image, box.x, box.y, box.width, box.height, 0, 0, box.width, box.height);
    this.beneath = { action, box, surface: this.beneathSurface, version: -1 };
  }

  /** The record just painted on top is the one kept beneath: its pixels stay good until the cache changes. */
  private paintedOnTop(action: DrawingAction): void {
    this.cacheVersion++;
    if (this.beneath?.action === action) this.beneath.version = this.cacheVersion;
  }

  /**
   * `action`, the newest record, was taken off the top of the list: while the cache has not
   * changed since it was painted, the pixels from before are put back under its box; false when
   * the box must be repainted from the records instead.
   */
  restoreBeneath(action: DrawingAction): boolean {
    const kept = this.beneath;
    const cache = this.cache;
    this.beneath = null;
    if (!kept || kept.action !== action || kept.version !== this.cacheVersion) return false;
    if (!this.boxes || !cache || !this.cacheValid || this.cacheScale !== this.scale || this.drag) return false;
    const ctx = cache.getContext();
    if (!ctx) return false;
    const { box, surface } = kept;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.clearRect(box.x, box.y, box.width, box.height);
    ctx.drawImage(surface.image, 0, 0, box.width, box.height, box.x, box.y, box.width, box.height);
    ctx.restore();
    this.cacheVersion++;
    this.historyDirty = true;
    this.historyChanged = true;
    this.historyStale = unionDirty(this.historyStale, box);
    return true;
  }

  /**
   * The list is about to be emptied by `owner` (a clear): while the cache holds exactly the list,
   * it is set aside for `restoreCleared` instead of being painted over.
   */
  keepCleared(owner: object): void {
    this.dropCleared();
    const cache = this.cache;
    if (!this.boxes || !cache || !this.cacheValid || this.cacheScale !== this.scale || this.drag) return;
    // The list the clear leaves behind: it puts a new array in its place and never edits this one.
    this.cleared = { owner, records: this.source.actions(), surface: cache, scale: this.cacheScale };
    this.cache = null;
    this.cacheValid = false;
    this.cacheVersion++;
    this.beneath = null;
  }

  /**
   * `owner`'s clear was undone into an empty list: the picture it set aside becomes the cache
   * again and the history canvas shows it whole. Nothing that was shown goes, so the frame needs
   * no fresh store. False when the picture is gone or no longer fits the canvas.
   */
  restoreCleared(owner: object): boolean {
    const kept = this.cleared;
    this.cleared = null;
    const history = this.history;
    if (!kept || kept.owner !== owner || !history || this.drag || !this.boxes) return false;
    if (kept.scale !== this.scale || kept.surface.width !== history.width || kept.surface.height !== history.height) return false;
    if (this.cache && this.cache !== kept.surface) this.cache.resize(0, 0);
    this.cache = kept.surface;
    this.cacheValid = true;
    this.cacheScale = kept.scale;
    this.cacheVersion++;
    this.beneath = null;
    this.historyDirty = true;
    this.historyStale = "whole";
    return true;
  }

  /**
   * A screen-sized picture of exactly `records` as the canvas shows them, when one is at hand:
   * the one a clear set aside with them, or the cache while the list is they. None otherwise.
   */
  pictureOf(records: readonly DrawingAction[]): Surface | null {
    const kept = this.cleared;
    if (kept && kept.scale === this.scale && sameRecords(kept.records, records)) return kept.surface;
    const cache = this.cache;
    if (cache && this.cacheValid && this.cacheScale === this.scale && !this.drag && sameRecords(this.source.actions(), records)) return cache;
    return null;
  }

  /**
   * Lets the picture a clear set aside go (new ink, a new size, a repaint from the list): it is
   * the next cache when there is none (painted afresh), else its pixels are given back.
   */
  dropCleared(): void {
    const kept = this.cleared;
    this.cleared = null;
    if (!kept || kept.surface === this.cache) return;
    if (this.cache) kept.surface.resize(0, 0);
    else {
      this.cache = kept.surface;
      this.cacheValid = false;
    }
  }

  /**
   * A record is being appended (call before it joins the list): the cache is made valid from the
   * list, then only the new record is painted into it.
   */
  appendToHistory(action: DrawingAction): void {
    this.dropCleared();
    if (!this.ensureCache()) return;
    const target = this.target(this.cache!);
    if (target) {
      this.keepBeneath(action);
      paintAction(this.services(), target, action);
      this.cachePaints++;
      this.paintedOnTop(action);
    }
    this.historyDirty = true;
    this.historyStale = unionDirty(this.historyStale, recordBox(action, this.scale));
    // Opaque ink only adds to the history; whatever the preview showed of it is the preview's to clear.
    if (action.tool !== "pen") this.historyChanged = true;
  }

  /**
   * Records that have just joined the top of the list again (a redo of an add or a paste): while
   * the cache holds the rest of the list they are painted into it alone and the history canvas
   * recopies only their boxes, as appending does; false when the cache must be rebuilt instead.
   */
  paintOnTop(records: readonly DrawingAction[]): boolean {
    this.dropCleared();
    const cache = this.cache;
    if (!this.boxes || !cache || !this.cacheValid || this.cacheScale !== this.scale || this.drag) return false;
    const target = this.target(cache);
    if (!target) return false;
    const services = this.services();
    const single = records.length === 1 ? records[0] : null;
    if (single) this.keepBeneath(single);
    else this.beneath = null;
    for (const action of records) {
      paintAction(services, target, action);
      this.cachePaints++;
      this.historyStale = unionDirty(this.historyStale, recordBox(action, this.scale, true));
      if (action.tool !== "pen") this.historyChanged = true;
    }
    if (single) this.paintedOnTop(single);
    else this.cacheVersion++;
    this.historyDirty = true;
    return true;
  }

  /**
   * Existing records changed only inside `box` (device pixels; "whole" when unknown): the cache
   * repaints that part from the list, and the history canvas recopies only it.
   */
  repaintHistoryBox(box: Dirty): void {
    if (box === null) return;
    const cache = this.cache;
    if (box === "whole" || !this.boxes || !cache || !this.cacheValid || this.cacheScale !== this.scale) {
      this.invalidateHistory();
      return;
    }
    const clip = clampBox(box, cache.width, cache.height);
    const target = clip && this.target(cache);
    if (clip && target) {
      const ctx = target.ctx;
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      ctx.rect(clip.x, clip.y, clip.width, clip.height);
      ctx.clip();
      ctx.clearRect(clip.x, clip.y, clip.width, clip.height);
      const services = this.services();
      const skip = this.drag?.set;
      const s = this.scale;
      const area = { x1: clip.x / s, y1: clip.y / s, x2: (clip.x + clip.width) / s, y2: (clip.y + clip.height) / s };
      const near = this.source.actionsNear ? this.source.actionsNear(area) : this.source.actions();
      for (const action of near) {
        if (skip?.has(action) || !recordOverlaps(action, s, clip, true)) continue;
        paintAction(services, target, action);
        this.cachePaints++;
      }
      ctx.restore();
      this.cacheVersion++;
    }
    this.historyDirty = true;
    this.historyChanged = true;
    if (clip) this.historyStale = unionDirty(this.historyStale, clip);
  }

  /**
   * Starts the live ink over for the stroke on the preview (it was straightened or restyled): its
   * next frame shows other pixels than it grew from.
   */
  restartLive(): void {
    this.live.reset();
    this.liveRestarted = true;
    this.previewDirty = true;
  }

  /**
   * Draws a stroke's samples from `from` on at once, from its input handler: the first dot, then
   * each new segment, with the nib's width. A later frame clears them and paints the smoothed,
   * tapered ink. Only opaque solid pen ink: translucent ink drawn twice would darken on the screen.
   * Whether it drew.
   */
  inkNow(stroke: DrawingAction, from: number): boolean {
    const preview = this.preview;
    const points = stroke.points;
    if (!preview || this.drag || from >= points.length) return false;
    if (stroke.tool !== "pen" || stroke.dashStyle || stroke.lockedLine || stroke.opacity < 1) return false;
    const ctx = preview.getContext();
    if (!ctx) return false;
    const withPressure = usesPressure(stroke.pointerType);
    const start = Math.max(0, from - 1);
    let r = 0;
    for (let i = start; i < points.length; i++) r = Math.max(r, nibRadius(stroke.lineWidth, points[i].pressure ?? 0.5, withPressure));
    let x1 = Infinity, y1 = Infinity, x2 = -Infinity, y2 = -Infinity;
    for (let i = start; i < points.length; i++) {
      const p = points[i];
      x1 = Math.min(x1, p.x);
      y1 = Math.min(y1, p.y);
      x2 = Math.max(x2, p.x);
      y2 = Math.max(y2, p.y);
    }
    const box = deviceBox({ x1: x1 - r, y1: y1 - r, x2: x2 + r, y2: y2 + r }, this.scale);
    if (!box) return false;
    ctx.save();
    ctx.setTransform(this.scale, 0, 0, this.scale, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.beginPath();
    if (start === points.length - 1) {
      ctx.fillStyle = stroke.color;
      ctx.arc(points[start].x, points[start].y, r, 0, Math.PI * 2);
      ctx.fill();
    } else {
      ctx.strokeStyle = stroke.color;
      ctx.lineWidth = 2 * r;
      ctx.lineCap = "round";
      ctx.lineJoin = "round";
      ctx.moveTo(points[start].x, points[start].y);
      for (let i = start + 1; i < points.length; i++) ctx.lineTo(points[i].x, points[i].y);
      ctx.stroke();
    }
    ctx.restore();
    this.previewDirect = unionDirty(this.previewDirect, box);
    this.directInk = stroke;
    return true;
  }

  /**
   * Gives back the cache's screen-sized pixels now (a canvas keeps them until it is collected);
   * an empty drawing, the usual state and the one after each clear, needs none. The canvas stays,
   * at no size, for the next records to resize.
   */
  private dropCache(): void {
    this.cache?.resize(0, 0);
    this.cacheValid = false;
    this.cacheVersion++;
    this.beneath = null;
  }

  private historyPass(): void {
    this.historyDirty = false;
    const history = this.history;
    if (!history) return;
    const empty = this.source.actions().length === 0;
    // An empty list without a cache (a clear set it aside) needs no fresh one to show nothing.
    if (empty && (!this.cache || !this.source.keepsCache?.())) this.dropCache();
    else if (!this.ensureCache()) return;
    const ctx = history.getContext();
    if (!ctx) return;
    // Only what appending changed is cleared and copied: the view repaints only that part.
    const stale = this.boxes ? this.historyStale : "whole";
    this.historyStale = null;
    const box = stale === "whole" ? null : stale && clampBox(stale, history.width, history.height);
    this.lastRepaint.history = stale === "whole" ? "whole" : box;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    if (stale === "whole") {
      ctx.clearRect(0, 0, history.width, history.height);
      if (!empty) ctx.drawImage(this.cache!.image, 0, 0);
    } else if (box) {
      ctx.clearRect(box.x, box.y, box.width, box.height);
      if (!empty) ctx.drawImage(this.cache!.image, box.x, box.y, box.width, box.height, box.x, box.y, box.width, box.height);
    }
    ctx.restore();
    const stroke = this.source.activeStroke();
    if (this.historyChanged || stroke?.tool === "eraser") this.source.alphaLowered?.();
    this.historyChanged = false;
    if (stroke && stroke.tool === "eraser" && stroke.points.length > 0 && this.source.erasesLive()) {
      const target = this.target(history);
      if (target) paintAction(this.services(), target, stroke);
    }
  }

  // ---- preview ----

  private previewPass(): void {
    this.previewDirty = false;
    const preview = this.preview;
    const target = preview && this.target(preview);
    if (!preview || !target) return;
    // Ink drawn by the input handlers counts as the stroke shown.
    const before = this.previewShows === "nothing" && this.directInk ? this.directInk : this.previewShows;
    const restarted = this.liveRestarted;
    this.liveRestarted = false;
    this.directInk = null;
    const shows = this.paintPreview(preview, target);
    this.previewShows = shows;
    // A stroke that only grew mostly covers its last frame, and a reset per frame would repaint the
    // whole view each time; anything else (a stroke that ended, was straightened or started over)
    // leaves pixels its last frames painted that its new form does not.
    if (before !== "nothing" && (restarted || !(typeof before === "object" && before === shows))) this.source.alphaLowered?.();
  }

  /**
   * Paints the preview's frame: first works out the device pixels it will paint, then clears and
   * paints only those and the ones the last frame painted; the whole canvas when either is unknown.
   */
  private paintPreview(preview: Surface, target: PaintTarget): PreviewShows {
    const drag = this.drag;
    const stroke = this.source.activeStroke();
    let strokeKind: "none" | "custom" | "live" | "record" = "none";
    let next: Dirty = null;
    let live: Dirty = null;
    let liveChanged: Dirty = null;
    if (drag || this.trailsShowing()) next = "whole";
    if (stroke && stroke.tool !== "eraser" && !drag) {
      if (this.strokePainters.has(stroke.tool)) {
        strokeKind = "custom";
        next = "whole";
      } else if (isSolidInk(stroke)) {
        strokeKind = "live";
        live = this.live.prepare(this.liveTarget(target), stroke, this.source.taperOn());
        // The same stroke grown: only its old tail, new chunks and new tail changed.
        if (this.live.continued && this.previewShows === stroke) liveChanged = this.live.changed;
        else liveChanged = unionDirty(this.previewLive, live);
      } else {
        // Shapes and dashed lines are drawn anew each frame: they move, not only grow.
        strokeKind = "record";
        next = unionDirty(next, recordBox(stroke, this.scale));
      }
    }
    if (this.overlayLayer) {
      const bounds = this.overlayBounds ? this.overlayBounds() : undefined;
      next = unionDirty(next, bounds === undefined ? "whole" : bounds && (deviceBox(bounds, this.scale) ?? "whole"));
    }
    if (strokeKind !== "live") liveChanged = this.previewLive;
    const changed = unionDirty(unionDirty(liveChanged, this.previewDirect), unionDirty(this.previewOther, next));
    this.previewDirect = null;
    const dirty = this.boxes ? changed : "whole";
    this.previewLive = live;
    this.previewOther = next;
    const clip = dirty === "whole" ? null : dirty && clampBox(dirty, preview.width, preview.height);
    this.lastRepaint.preview = dirty === "whole" ? "whole" : clip;
    if (dirty !== "whole" && !clip) return stroke && strokeKind === "live" ? stroke : strokeKind === "none" ? "nothing" : "other";

    const ctx = target.ctx;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (clip) {
      ctx.beginPath();
      ctx.rect(clip.x, clip.y, clip.width, clip.height);
      ctx.clip();
      ctx.clearRect(clip.x, clip.y, clip.width, clip.height);
    } else {
      ctx.clearRect(0, 0, preview.width, preview.height);
    }
    const shows = this.paintLayers(target, stroke, strokeKind, clip);
    ctx.restore();
    return shows;
  }

  private liveTarget(target: PaintTarget) {
    return { ctx: target.ctx, scale: target.scale, width: target.width, height: target.height };
  }

  private paintLayers(target: PaintTarget, stroke: DrawingAction | null, strokeKind: string, clip: PixelBox | null): PreviewShows {
    let other = false;
    const layer = (painter: LayerPainter | null) => {
      if (painter && painter(target) !== false) other = true;
    };
    const drag = this.drag;
    if (drag?.valid && drag.snapshot) {
      const s = this.scale;
      const x = Math.round((drag.origin.x + drag.dx) * s);
      const y = Math.round((drag.origin.y + drag.dy) * s);
      target.ctx.save();
      target.ctx.globalAlpha = 1;
      target.ctx.drawImage(drag.snapshot.image, x, y);
      target.ctx.restore();
      layer(this.trailsLayer);
      layer(this.overlayLayer);
      return "other";
    }
    layer(this.trailsLayer);
    let live: DrawingAction | null = null;
    if (stroke && strokeKind === "custom") {
      this.strokePainters.get(stroke.tool)!(target, stroke);
      other = true;
    } else if (stroke && strokeKind === "live") {
      this.live.draw(this.liveTarget(target), stroke, clip);
      live = stroke;
    } else if (stroke && strokeKind === "record") {
      paintAction(this.services(), target, stroke);
      other = true;
    }
    if (drag) {
      const shifted = { ...target, originX: -drag.dx, originY: -drag.dy };
      for (const action of drag.records) paintAction(this.services(), shifted, action);
      other = true;
    }
    layer(this.overlayLayer);
    if (other) return "other";
    return live ?? "nothing";
  }

  // ---- dragging ----

  /**
   * Records being moved or reshaped: they leave the history cache and are shown on the preview,
   * from an off-screen snapshot when `snapshot` is asked for and fits.
   */
  setDragged(records: DrawingAction[], snapshot: boolean): void {
    this.drag = { records, set: new Set(records), dx: 0, dy: 0, snapshot: null, origin: { x: 0, y: 0 }, valid: false };
    if (snapshot) this.buildSnapshot(this.drag);
    this.invalidateHistory();
    this.previewDirty = true;
  }

  setDragOffset(dx: number, dy: number): void {
    if (!this.drag) return;
    this.drag.dx = dx;
    this.drag.dy = dy;
    this.previewDirty = true;
  }

  /** The dragged records' geometry changed (reshaping): the snapshot no longer shows them. */
  invalidateDragSnapshot(): void {
    if (this.drag) this.drag.valid = false;
    this.previewDirty = true;
  }

  clearDragged(): void {
    if (!this.drag) return;
    this.drag = null;
    this.invalidateHistory();
    this.previewDirty = true;
  }

  get dragSnapshotValid(): boolean {
    return this.drag?.valid === true;
  }

  private buildSnapshot(drag: DragState): void {
    let box: Bounds | undefined;
    for (const a of drag.records) {
      const b = a.tool === "text" || a.tool === "stamp" ? (a.bbox ?? computeBounds(a)) : computeBounds(a);
      if (!b) continue;
      const grown = a.tool === "text" || a.tool === "stamp" ? b : { x1: b.x1 - 2, y1: b.y1 - 2, x2: b.x2 + 2, y2: b.y2 + 2 };
      box = unionBounds(box, grown);
    }
    if (!box) return;
    const s = this.scale;
    const w = Math.ceil((box.x2 - box.x1) * s);
    const h = Math.ceil((box.y2 - box.y1) * s);
    if (!(w > 0) || !(h > 0) || w > MAX_SNAPSHOT_SIDE || h > MAX_SNAPSHOT_SIDE || w * h > MAX_BITMAP_PIXELS) return;
    const surface = this.port.createSurface(w, h);
    const ctx = surface?.getContext();
    if (!surface || !ctx) return;
    const target: PaintTarget = { ctx, scale: s, originX: box.x1, originY: box.y1, width: w, height: h };
    for (const a of drag.records) paintAction(this.services(), target, a);
    drag.snapshot = surface;
    drag.origin = { x: box.x1, y: box.y1 };
    drag.valid = true;
  }

  // ---- exports ----

  /** The history canvas (and trails) composed on a new surface; none without a canvas. */
  compose(background: string | undefined, willReadFrequently: boolean): Surface | null | "unavailable" {
    const history = this.history;
    if (!history || history.width === 0 || history.height === 0) return null;
    this.repaintDirty();
    const surface = this.port.createSurface(history.width, history.height, { willReadFrequently });
    const ctx = surface?.getContext();
    if (!surface || !ctx) return "unavailable";
    if (background) {
      ctx.fillStyle = background;
      ctx.fillRect(0, 0, surface.width, surface.height);
    }
    ctx.drawImage(history.image, 0, 0);
    if (this.trailsLayer) {
      const target = this.target(surface);
      if (target) this.trailsLayer(target);
    }
    return surface;
  }

  /**
   * What an export of the drawing reads: the history canvas itself while nothing joins it (no
   * background, no trails showing), which spares a screen-sized copy; else a composition.
   */
  exportSurface(background: string | undefined): { surface: Surface; composed: boolean } | null | "unavailable" {
    const history = this.history;
    if (background || this.trailsShowing() || !history || history.width === 0 || history.height === 0) {
      const composed = this.compose(background, true);
      return composed === null || composed === "unavailable" ? composed : { surface: composed, composed: true };
    }
    this.repaintDirty();
    return { surface: history, composed: false };
  }

  /**
   * Where the records can have left ink on the history canvas (device pixels, within it): the
   * union of the boxes they paint; none when nothing is drawn, "whole" when one has no bounds.
   */
  inkRegion(): PixelBox | "whole" | null {
    const history = this.history;
    if (!history) return null;
    let box: Dirty = null;
    for (const a of this.source.actions()) {
      box = unionDirty(box, recordBox(a, this.scale, true));
      if (box === "whole") return "whole";
    }
    return box && clampBox(box, history.width, history.height);
  }

  historyDataURL(): string | null {
    return this.history ? this.history.toDataURL() : null;
  }

  destroy(): void {
    if (this.frame !== null) this.port.cancelFrame(this.frame);
    this.frame = null;
    // The picture a clear set aside becomes the cache when there is none, which gives its pixels back.
    this.dropCleared();
    this.dropCache();
    this.cache = null;
    this.beneathSurface = null;
    this.live.destroy();
    this.compositor.drop();
    this.drag = null;
    this.history = null;
    this.preview = null;
    this.paths.clear();
  }
}

function sameRecords(a: readonly DrawingAction[], b: readonly DrawingAction[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
