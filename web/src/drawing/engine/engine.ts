// The drawing engine of the overlay page: the action list and its history, the tool settings, the
// stroke life cycle of ink and shapes, hit tests, and the canvases with their exports. Tools built
// on top (eraser effects, laser trails, selection, reshaping, text) use the extension points at the
// end of the class.
import { eraserShapeAt, type EraserShape } from "../hit/eraserShape";
import { findActionAt, findActionsInRect, findActionsUnderEraser, type FoundAction } from "../hit/queries";
import { HitNodeCache } from "../ink/hitNodes";
import { HOLD_MOVE_PX, HOLD_MS, straightLineOf } from "../ink/holdToLine";
import { refreshBounds } from "../model/bounds";
import { redo as redoEdit, undo as undoEdit, type HistoryHooks } from "../model/history";
import { actionsToJSON, parseActionsJSON } from "../model/json";
import { DrawingModel } from "../model/model";
import { normalizePressure } from "../model/pressure";
import type { Point } from "../model/quadratic";
import type { Bounds, DrawingAction, PointerKind, StrokePoint, UndoRecord } from "../model/types";
import { canvasSizeFor, type Viewport } from "../render/canvasScale";
import { recordBox, recordOverlaps, recordReach, unionDirty, type Dirty } from "../render/dirtyBox";
import { exportAsDataURL, exportCaptureInkLayer, thumbnailOf, type CaptureInkLayer, type PageArea } from "../render/exportImage";
import { LayoutSettler, type SettleEnv } from "../render/layoutSettle";
import type { PaintTarget } from "../render/paintAction";
import { canvasSurface, type RenderPort } from "../render/port";
import { Renderer, type VisibleSurface } from "../render/renderer";
import { angleSnap, DEFAULT_ANGLE_SNAP_STEP, normalizeAngleSnapStep } from "../shapes/angleSnap";
import { dragShape } from "../shapes/shapeDrag";
import { normalizeDashStyle, type DashStyle } from "../tables/dash";
import { DASH_TOOLS, INK_TOOLS, SHAPE_TOOLS, widthGroupOf, type ActionTool, type ToolId, type WidthGroup } from "../tables/tools";
import { defaultLineWidths, eraserStrokeWidth, highlighterStrokeWidth, lineWidthsFromConfig, type LineWidths } from "../tables/widths";
import { inkTaperEnabled, setInkTaperEnabled } from "./inkTaper";
import { Observable } from "./observable";
import { eraserMinDistSq, INK_MIN_DIST_SQ } from "./sampling";

export type EraserMode = "stroke" | "object";
export type LaserMode = "trail" | "writing";

export interface EngineState {
  currentTool: ToolId;
  currentColor: string;
  lineWidths: LineWidths;
  lineWidth: number;
  angleSnapStep: number;
  eraserMode: EraserMode;
  laserMode: LaserMode;
  shapeDashStyle: DashStyle;
  isDrawing: boolean;
  selectedActions: readonly DrawingAction[];
  marqueeRect: Bounds | null;
  canUndo: boolean;
  canRedo: boolean;
  canClear: boolean;
  layoutReady: boolean;
}

/** A pointer sample as the input handlers pass it (client coordinates). */
export interface InputSample {
  x: number;
  y: number;
  pressure?: number;
  /** The pointer event's time stamp, when it has one. */
  timeStamp?: number;
}

/** Laser trails, plugged in by the laser pointer: painted on the preview and in exports. */
export interface TrailLayer {
  hasTrails(): boolean;
  /** Removes every trail; true when there were any. */
  clear(): boolean;
  paint(target: PaintTarget): void;
}

/** What a tool plugged into the stroke life cycle does with its stroke. */
export interface StrokeToolHandler {
  /** New samples were added from `from` on. */
  samples?(action: DrawingAction, from: number): void;
  /** The stroke ends; the engine drops it afterwards. */
  end(action: DrawingAction): void;
}

export interface EngineOptions {
  port: RenderPort;
  /** Layout settling in a real page; without it the canvases are sized by `resize` only. */
  settleEnv?: Omit<SettleEnv, "sizeCanvases" | "canvasesMatch" | "redrawAll">;
  /** A painted frame may have made pixels transparent again (see RenderSource.alphaLowered). */
  onAlphaLowered?: () => void;
}

export class DrawingEngine {
  readonly model = new DrawingModel();
  readonly renderer: Renderer;
  readonly hitNodes = new HitNodeCache();
  readonly port: RenderPort;
  /** Copies of records for pasting; survives a hard reset so records move between pages. */
  clipboard: DrawingAction[] = [];
  pasteCount = 0;
  hover: DrawingAction | null = null;
  marquee: Bounds | null = null;

  private readonly store: Observable<EngineState>;
  private settings = {
    currentTool: "pen" as ToolId,
    currentColor: "#FF0000",
    lineWidths: defaultLineWidths(),
    angleSnapStep: DEFAULT_ANGLE_SNAP_STEP,
    eraserMode: "stroke" as EraserMode,
    laserMode: "trail" as LaserMode,
    shapeDashStyle: "solid" as DashStyle,
  };
  private active: DrawingAction | null = null;
  private anchor: StrokePoint | null = null;
  private holdReference: Point | null = null;
  private holdTimer: number | null = null;
  private viewport: Viewport = { width: 0, height: 0, dpr: 1 };
  private trails: TrailLayer | null = null;
  private readonly handlers = new Map<string, StrokeToolHandler>();
  private readonly resetListeners = new Set<() => void>();
  private readonly settler: LayoutSettler | null;
  private destroyed = false;
  /** A notice of the state waits for the frame that shows the stroke's first ink. */
  private noticeAfterInk = false;

  private readonly onAlphaLowered: (() => void) | undefined;

  constructor(options: EngineOptions) {
    this.port = options.port;
    this.onAlphaLowered = options.onAlphaLowered;
    this.renderer = new Renderer(this.port, {
      actions: () => this.model.actions,
      actionsNear: (area) => this.actionsNear(area),
      keepsCache: () => this.model.redoStack.length > 0,
      activeStroke: () => this.active,
      taperOn: () => inkTaperEnabled(),
      erasesLive: () => this.settings.eraserMode === "stroke",
      alphaLowered: options.onAlphaLowered,
    });
    this.store = new Observable(this.computeState());
    const env = options.settleEnv;
    this.settler = env
      ? new LayoutSettler({
          ...env,
          readViewport: () => env.readViewport(),
          sizeCanvases: () => this.resize(env.readViewport()),
          canvasesMatch: () => this.renderer.matches(env.readViewport()),
          redrawAll: () => this.redrawAll(),
        })
      : null;
  }

  // ---- observable state ----

  getState(): EngineState {
    return this.store.get();
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  private computeState(): EngineState {
    const s = this.settings;
    return {
      ...s,
      lineWidth: s.lineWidths[widthGroupOf(s.currentTool)],
      isDrawing: this.active !== null,
      selectedActions: [...this.model.selection],
      marqueeRect: this.marquee,
      canUndo: this.model.undoStack.length > 0,
      canRedo: this.model.redoStack.length > 0,
      canClear: this.model.actions.length > 0 || this.trails?.hasTrails() === true,
      layoutReady: this.settler ? this.settler.isReady : true,
    };
  }

  /** Announces a state change to watchers (extension modules call it after their edits). */
  notify(): void {
    if (this.destroyed) return;
    const next = this.computeState();
    const prev = this.store.get();
    // Lists are compared by content, so watchers are not woken by fresh copies.
    if (sameList(prev.selectedActions, next.selectedActions)) next.selectedActions = prev.selectedActions;
    if (sameWidths(prev.lineWidths, next.lineWidths)) next.lineWidths = prev.lineWidths;
    this.store.set(next);
  }

  /**
   * A stroke's start changes the state too (drawing, redo emptied), but the watchers' work (the
   * page renders again) would run before the frame that shows the press's ink and hold it back:
   * they hear of it once that frame is painted. Keys and tools read the stroke from the engine.
   */
  private notifyAfterFirstInk(): void {
    if (this.noticeAfterInk) return;
    this.noticeAfterInk = true;
    this.port.requestFrame(() =>
      this.port.setTimer(() => {
        this.noticeAfterInk = false;
        this.notify();
      }, 0),
    );
  }

  // ---- canvases and layout ----

  /** Attaches the two visible canvases (history below, preview above). */
  attachCanvases(history: HTMLCanvasElement | null, preview: HTMLCanvasElement | null): void {
    const wrap = (canvas: HTMLCanvasElement | null): VisibleSurface | null => {
      if (!canvas) return null;
      const surface: VisibleSurface = canvasSurface(canvas, { alpha: true, desynchronized: true });
      surface.setCssSize = (w, h) => {
        canvas.style.width = `${w}px`;
        canvas.style.height = `${h}px`;
      };
      return surface;
    };
    this.attachSurfaces(wrap(history), wrap(preview));
  }

  attachSurfaces(history: VisibleSurface | null, preview: VisibleSurface | null): void {
    this.renderer.attach(history, preview);
    if (this.viewport.width > 0) this.renderer.resize(this.viewport);
  }

  /** Sizes the canvases for a viewport; true when anything changed. */
  resize(viewport: Viewport): boolean {
    this.viewport = { ...viewport };
    return this.renderer.resize(viewport);
  }

  get layoutReady(): boolean {
    return this.settler ? this.settler.isReady : true;
  }

  /** Settles the layout (the overlay's window is moved and resized under the page). */
  async settleLayout(): Promise<void> {
    if (!this.settler) return;
    const pending = this.settler.settle();
    this.notify();
    await pending;
    this.notify();
  }

  /** The viewport as the overlay was hidden or preserved: not trusted at first on the next settle. */
  rememberStaleViewport(): void {
    this.settler?.rememberStaleKey();
  }

  canvasesMatch(viewport: Viewport): boolean {
    return this.renderer.matches(viewport);
  }

  // ---- settings ----

  setTool(tool: ToolId): void {
    this.settings.currentTool = tool;
    this.notify();
  }

  setColor(color: string): void {
    this.settings.currentColor = color;
    this.notify();
  }

  /** The four presets from the configuration's `lineWidths` (hundredths of a pixel). */
  setLineWidths(stored: unknown): void {
    this.settings.lineWidths = lineWidthsFromConfig(stored);
    this.notify();
  }

  /**
   * Sets the current tool's preset. A stroke in progress follows: an eraser restarts at `at` (or its
   * last sample), ink and laser take the width at once, shapes keep theirs.
   */
  setLineWidth(width: number, at?: Point): void {
    if (!(typeof width === "number" && Number.isFinite(width) && width > 0)) return;
    const group = widthGroupOf(this.settings.currentTool);
    this.settings.lineWidths = { ...this.settings.lineWidths, [group]: width };
    const stroke = this.active;
    if (stroke) {
      const next = this.strokeWidth(stroke.tool);
      if (next !== stroke.lineWidth) {
        if (stroke.tool === "eraser") {
          const last = at ?? stroke.points[stroke.points.length - 1];
          const pointerType = stroke.pointerType;
          this.endDraw();
          this.startDraw({ x: last.x, y: last.y }, pointerType);
        } else if (INK_TOOLS.has(stroke.tool) || stroke.tool === "laser") {
          stroke.lineWidth = next;
          if (INK_TOOLS.has(stroke.tool)) this.renderer.restartLive();
          this.renderer.markPreviewDirty();
          this.renderer.requestRepaint();
        }
      }
    }
    this.notify();
  }

  /** Sets one group's preset (restyling a selection sets the presets of its records' groups). */
  setPreset(group: WidthGroup, width: number): void {
    if (!(typeof width === "number" && Number.isFinite(width) && width > 0)) return;
    this.settings.lineWidths = { ...this.settings.lineWidths, [group]: width };
    this.notify();
  }

  setAngleSnapStep(degrees: unknown): void {
    this.settings.angleSnapStep = normalizeAngleSnapStep(degrees);
    this.notify();
  }

  /** The page-wide ink taper; a change re-renders every ink stroke. */
  setInkTaper(on: boolean): void {
    if (!setInkTaperEnabled(on)) return;
    this.renderer.paths.clear();
    this.hitNodes.clear();
    this.redrawAll();
  }

  setEraserMode(mode: EraserMode): void {
    this.settings.eraserMode = mode === "object" ? "object" : "stroke";
    this.notify();
  }

  setLaserMode(mode: LaserMode): void {
    const next = mode === "writing" ? "writing" : "trail";
    if (next === this.settings.laserMode) return;
    this.settings.laserMode = next;
    if (this.trails?.clear()) {
      this.renderer.markPreviewDirty();
      this.renderer.repaintNow();
    }
    this.notify();
  }

  setShapeDashStyle(style: unknown): void {
    const next = normalizeDashStyle(style);
    this.settings.shapeDashStyle = next;
    const stroke = this.active;
    if (stroke && DASH_TOOLS.has(stroke.tool)) {
      const wasDashed = stroke.dashStyle !== undefined;
      if (next === "solid") delete stroke.dashStyle;
      else stroke.dashStyle = next;
      if (stroke.tool === "pen" && wasDashed !== (next !== "solid")) this.renderer.restartLive();
      this.renderer.markPreviewDirty();
      this.renderer.requestRepaint();
    }
    this.notify();
  }

  private strokeWidth(tool: string): number {
    const w = this.settings.lineWidths;
    if (tool === "highlighter") return highlighterStrokeWidth(w.highlighter);
    if (tool === "eraser") return eraserStrokeWidth(w.eraser);
    return w[widthGroupOf(tool)];
  }

  // ---- strokes ----

  /**
   * Starts a stroke of the current tool at a pointer press. Select, text and stamp draw nothing.
   * Any stroke makes redo impossible, even one that ends up recording nothing.
   */
  startDraw(at: InputSample, pointerType: string = "mouse"): boolean {
    const tool = this.settings.currentTool;
    if (tool === "select" || tool === "text" || tool === "stamp") return false;
    this.cancelHoldTimer();
    if (this.model.redoStack.length > 0) {
      this.model.redoStack.length = 0;
      this.model.historyVersion++;
    }
    const kind: PointerKind = pointerType === "pen" || pointerType === "touch" ? pointerType : "mouse";
    const pressure = normalizePressure(at.pressure);
    const first: StrokePoint = { x: at.x, y: at.y };
    if (INK_TOOLS.has(tool)) {
      first.pressure = pressure;
      if (isTime(at.timeStamp)) first.t = at.timeStamp;
    } else if (tool === "laser") first.t = this.port.now();
    else first.pressure = pressure;
    const action: DrawingAction = {
      tool: tool as ActionTool,
      color: tool === "eraser" ? "rgba(0,0,0,1)" : this.settings.currentColor,
      lineWidth: this.strokeWidth(tool),
      opacity: tool === "highlighter" ? 0.35 : 1,
      points: [first],
      pointerType: kind,
    };
    const dash = this.settings.shapeDashStyle;
    if (DASH_TOOLS.has(tool) && dash !== "solid") action.dashStyle = dash;
    this.active = action;
    this.anchor = { ...first };
    this.renderer.live.reset();
    if (INK_TOOLS.has(tool)) this.restartHold(first);
    this.handlers.get(tool)?.samples?.(action, 0);
    this.markStrokeDirty(action);
    // The dot drawn here is the ink the stroke's pass would paint: that pass waits for the stroke's
    // next samples (or its end), whose frame carries it. A repaint of its own a frame after the
    // press made the view draw again just before a hand's first move, and the host holds the
    // pointer's events for a display frame after each drawing: the first move came late.
    if (!this.renderer.inkNow(action, 0)) this.renderer.requestRepaint();
    this.notifyAfterFirstInk();
    return true;
  }

  draw(sample: InputSample, constrain = false): void {
    this.drawBatch([sample], constrain);
  }

  /** Adds the samples of one pointer event (its coalesced events, oldest first). */
  drawBatch(samples: readonly InputSample[], constrain = false): void {
    const stroke = this.active;
    if (!stroke || samples.length === 0) return;
    if (SHAPE_TOOLS.has(stroke.tool) || stroke.lockedLine) {
      const last = samples[samples.length - 1];
      if (stroke.lockedLine) {
        this.moveLockedEnd(stroke, last, constrain);
        // The line moves, not only grows: its live ink is built anew, as a shape preview is.
        if (INK_TOOLS.has(stroke.tool)) this.renderer.restartLive();
      }
      else dragShape(stroke, this.anchor!, last, constrain, this.settings.angleSnapStep);
    } else {
      const from = stroke.points.length;
      const minDistSq = this.minDistSq(stroke.tool);
      for (const s of samples) {
        if (!Number.isFinite(s.x) || !Number.isFinite(s.y)) continue;
        const prev = stroke.points[stroke.points.length - 1];
        const dx = s.x - prev.x;
        const dy = s.y - prev.y;
        if (dx * dx + dy * dy < minDistSq) continue;
        const point: StrokePoint = { x: s.x, y: s.y };
        if (INK_TOOLS.has(stroke.tool)) {
          point.pressure = normalizePressure(s.pressure);
          if (isTime(s.timeStamp)) point.t = s.timeStamp;
        } else if (stroke.tool === "laser") point.t = this.port.now();
        stroke.points.push(point);
        if (INK_TOOLS.has(stroke.tool) && this.holdReference) {
          if (Math.hypot(s.x - this.holdReference.x, s.y - this.holdReference.y) >= HOLD_MOVE_PX) this.restartHold(point);
        }
      }
      if (stroke.points.length > from) {
        this.handlers.get(stroke.tool)?.samples?.(stroke, from);
        this.renderer.inkNow(stroke, from);
      }
    }
    this.markStrokeDirty(stroke);
    this.renderer.requestRepaint();
  }

  /** Ends the stroke in progress: ink and shapes become records; plugged-in tools do their part. */
  endDraw(): void {
    const stroke = this.active;
    if (!stroke) return;
    this.cancelHoldTimer();
    this.active = null;
    this.anchor = null;
    this.renderer.live.reset();
    this.renderer.markPreviewDirty();
    if (stroke.tool === "eraser") this.renderer.markHistoryDirty();
    const handler = this.handlers.get(stroke.tool);
    if (handler) handler.end(stroke);
    else if (INK_TOOLS.has(stroke.tool) || SHAPE_TOOLS.has(stroke.tool)) {
      refreshBounds(stroke);
      this.commitAction(stroke);
      return;
    }
    this.renderer.repaintNow();
    this.notify();
  }

  /** Drops the stroke in progress without any effect. */
  dropActiveStroke(): void {
    if (!this.active) return;
    this.cancelHoldTimer();
    this.active = null;
    this.anchor = null;
    this.renderer.live.reset();
    this.renderer.markHistoryDirty();
    this.renderer.markPreviewDirty();
    this.notify();
  }

  get activeStroke(): DrawingAction | null {
    return this.active;
  }

  getActiveStrokePointCount(): number {
    return this.active?.points.length ?? 0;
  }

  getStrokeSamplingStats(): { minDistSq: number; viewport: { w: number; h: number; dpr: number } } {
    const v = this.viewport;
    return { minDistSq: this.minDistSq(this.active?.tool ?? this.settings.currentTool), viewport: { w: v.width, h: v.height, dpr: v.dpr } };
  }

  private minDistSq(tool: string): number {
    if (tool === "eraser") {
      if (this.settings.eraserMode === "object") return 0;
      const v = this.viewport;
      return eraserMinDistSq(v.width, v.height, v.dpr);
    }
    return INK_MIN_DIST_SQ;
  }

  private markStrokeDirty(stroke: DrawingAction): void {
    if (stroke.tool === "eraser" && this.settings.eraserMode === "stroke") this.renderer.markHistoryDirty();
    this.renderer.markPreviewDirty();
  }

  private moveLockedEnd(stroke: DrawingAction, p: InputSample, constrain: boolean): void {
    const first = stroke.points[0];
    const end = constrain ? angleSnap(p, first, this.settings.angleSnapStep) : { x: p.x, y: p.y };
    const point: StrokePoint = { x: end.x, y: end.y };
    if (first.pressure !== undefined) point.pressure = first.pressure;
    stroke.points[stroke.points.length - 1] = point;
  }

  private restartHold(reference: Point): void {
    this.cancelHoldTimer();
    this.holdReference = { x: reference.x, y: reference.y };
    const stroke = this.active;
    this.holdTimer = this.port.setTimer(() => {
      this.holdTimer = null;
      if (stroke && stroke === this.active) this.tryLockLine(stroke);
    }, HOLD_MS);
  }

  private cancelHoldTimer(): void {
    if (this.holdTimer !== null) this.port.clearTimer(this.holdTimer);
    this.holdTimer = null;
    this.holdReference = null;
  }

  /** Held still: a stroke that forms a straight line becomes one. */
  private tryLockLine(stroke: DrawingAction): void {
    if (stroke.lockedLine || !INK_TOOLS.has(stroke.tool)) return;
    const line = straightLineOf(stroke.points);
    if (!line) return;
    stroke.points = line;
    stroke.lockedLine = true;
    this.holdReference = null;
    this.renderer.restartLive();
    this.renderer.markPreviewDirty();
    this.renderer.repaintNow();
  }

  // ---- the list ----

  /**
   * Appends a committed record with an "add" undo record: it is painted alone into the history
   * cache, redo is emptied, and it is indexed and shown now.
   */
  commitAction(action: DrawingAction): void {
    if (!action.bbox) refreshBounds(action);
    this.renderer.appendToHistory(action);
    this.model.append(action);
    this.model.pushUndo({ type: "add", action });
    this.renderer.repaintNow();
    this.notify();
  }

  findActionAt(point: Point, tolerance = 0): FoundAction | undefined {
    return findActionAt(this.model, point, tolerance);
  }

  findActionsInRect(rect: Bounds): DrawingAction[] {
    return findActionsInRect(this.model, rect);
  }

  /** Records touched by the object eraser of `size` at `point`, topmost first. */
  findActionsUnderEraser(point: Point, size: number): FoundAction[] {
    return this.findActionsUnderShape(eraserShapeAt(point, size));
  }

  findActionsUnderShape(shape: EraserShape): FoundAction[] {
    return findActionsUnderEraser(this.model, shape, this.hitNodes, inkTaperEnabled());
  }

  /** Removes the record at a list position with a "remove" undo record; other positions do nothing. */
  removeAction(index: number): void {
    const action = this.model.actions[index];
    if (!Number.isInteger(index) || !action) return;
    this.model.remove(action);
    if (this.hover === action) this.hover = null;
    this.model.pushUndo({ type: "remove", action, index });
    this.renderer.invalidateHistory();
    this.renderer.repaintNow();
    this.notify();
  }

  // ---- history ----

  private historyHooks: HistoryHooks = {
    currentTool: () => this.settings.currentTool,
    dropPaths: (action) => this.dropPaths(action),
  };

  undo(): boolean {
    return this.historyStep(this.model.undoStack, undoEdit);
  }

  redo(): boolean {
    return this.historyStep(this.model.redoStack, redoEdit);
  }

  /**
   * Undoes or redoes the newest record of `stack`: only the box its records covered before and
   * cover after is repainted, so the time does not grow with the drawing.
   */
  private historyStep(stack: readonly UndoRecord[], apply: (model: DrawingModel, hooks: HistoryHooks) => UndoRecord | undefined): boolean {
    const next = stack[stack.length - 1];
    const touched = next ? recordsOf(next) : [];
    const box = (): Dirty => (touched === "all" ? "whole" : touched.reduce<Dirty>((b, a) => unionDirty(b, recordBox(a, this.renderer.scale)), null));
    const before = box();
    // A clear sets the picture of what it takes away aside; its undo into an empty list puts it back.
    const clearing = next?.type === "clear" && apply === redoEdit;
    const unclearing = next?.type === "clear" && apply === undoEdit && this.model.actions.length === 0;
    if (clearing) this.renderer.keepCleared(next);
    const record = apply(this.model, this.historyHooks);
    if (!record) return false;
    if (record.type === "clear" && this.model.actions.length === 0) this.marquee = null;
    if (this.hover && !this.model.contains(this.hover)) this.hover = null;
    const onTop = apply === redoEdit ? this.addedOnTop(record) : null;
    const paintedOnTop = onTop !== null && this.renderer.paintOnTop(onTop);
    if (onTop && paintedOnTop) {
      // Only ink was added: the frame shows it without a fresh store. Where it lies over other
      // ink, that ink's edges are laid over themselves once more, so a renewal follows the frame.
      if (onTop.some((a) => this.inkUnder(a, onTop))) this.alphaLoweredAfterFrame();
    } else if (unclearing && this.renderer.restoreCleared(record)) {
      // The whole drawing is back as it was cleared.
    } else if (!(apply === undoEdit && record.type === "add" && this.renderer.restoreBeneath(record.action))) {
      this.renderer.repaintHistoryBox(unionDirty(before, box()));
    }
    this.renderer.markPreviewDirty();
    this.renderer.repaintNow();
    // Ink put back on top shows in the key's frame; the page's render waits for it, as a press's.
    if (paintedOnTop) this.notifyAfterFirstInk();
    else this.notify();
    return true;
  }

  /** The records a redone "add" or "paste" put back, when they now lie on top of the list. */
  private addedOnTop(record: UndoRecord): DrawingAction[] | null {
    const added = record.type === "add" ? [record.action] : record.type === "paste" ? record.items.map((i) => i.action) : null;
    if (!added || added.length === 0) return null;
    const actions = this.model.actions;
    const top = new Set(actions.slice(actions.length - added.length));
    return added.every((a) => top.has(a)) ? actions.slice(actions.length - added.length) : null;
  }

  /** Whether any record but `except` may paint inside the box `action` paints. */
  private inkUnder(action: DrawingAction, except: readonly DrawingAction[]): boolean {
    const box = recordBox(action, 1, true);
    if (box === null) return false;
    if (box === "whole") return this.model.actions.length > except.length;
    const model = this.model;
    model.index.ensure(model.actions);
    // The index holds exactly the list's records: no paint order is needed to find one.
    const reach = recordReach(model.index.widestLine);
    const area = { x1: box.x - reach, y1: box.y - reach, x2: box.x + box.width + reach, y2: box.y + box.height + reach };
    const skip = new Set(except);
    return model.index.anyNear(area, (a) => !skip.has(a) && recordOverlaps(a, 1, box, true));
  }

  /**
   * The records that may paint inside `area` (CSS pixels), in paint order, from the spatial index:
   * grown by the reach of the widest line, every record whose ink can reach the area is there.
   */
  private actionsNear(area: Bounds): DrawingAction[] {
    const model = this.model;
    model.index.ensure(model.actions);
    const reach = recordReach(model.index.widestLine);
    const found = model.index.candidates({ x1: area.x1 - reach, y1: area.y1 - reach, x2: area.x2 + reach, y2: area.y2 + reach });
    const positions = new Int32Array(found.length);
    let n = 0;
    for (const action of found) {
      const at = model.positionOf(action);
      if (at >= 0) positions[n++] = at;
    }
    const sorted = positions.subarray(0, n).sort();
    const out: DrawingAction[] = [];
    for (let i = 0; i < n; i++) if (i === 0 || sorted[i] !== sorted[i - 1]) out.push(model.actions[sorted[i]]);
    return out;
  }

  /**
   * Reports lowered alpha once the next frame is on the screen: the view asks for the frame after
   * it only once the host has taken the one before, and a fresh store asked for sooner would hold
   * that frame back behind a whole repaint.
   */
  private alphaLoweredAfterFrame(): void {
    this.port.requestFrame(() => this.port.requestFrame(() => this.port.setTimer(() => this.onAlphaLowered?.(), 0)));
  }

  /** Clears the canvas so that one undo brings the drawing and its history back. */
  clearAll(): void {
    const hadTrails = this.trails?.clear() === true;
    const model = this.model;
    if (model.actions.length === 0) {
      if (hadTrails) {
        this.dropActiveStroke();
        this.renderer.clearDragged();
        this.renderer.markPreviewDirty();
        this.renderer.repaintNow();
      }
      this.notify();
      return;
    }
    const record: UndoRecord = { type: "clear", actions: [...model.actions], prevUndoStack: [...model.undoStack] };
    this.renderer.clearDragged();
    this.renderer.keepCleared(record);
    model.actions = [];
    model.undoStack = [record];
    model.redoStack = [];
    model.orderChanged();
    model.index.reset();
    model.selection = [];
    model.historyVersion++;
    this.hover = null;
    this.marquee = null;
    this.dropActiveStroke();
    this.renderer.invalidateHistory();
    this.renderer.markPreviewDirty();
    this.renderer.repaintNow();
    this.notify();
  }

  /** Empties the drawing without any undo record (page switches, sessions, restore). */
  hardReset(): void {
    this.model.reset();
    this.trails?.clear();
    this.pasteCount = 0;
    this.hover = null;
    this.marquee = null;
    this.cancelHoldTimer();
    this.active = null;
    this.anchor = null;
    for (const listener of this.resetListeners) listener();
    this.renderer.clearDragged();
    this.renderer.live.reset();
    this.renderer.dropCleared();
    this.renderer.invalidateHistory();
    this.renderer.markPreviewDirty();
    this.renderer.repaintNow();
    this.notify();
  }

  // ---- JSON, images ----

  exportActionsJSON(): string {
    return actionsToJSON(this.model.actions);
  }

  /**
   * Replaces the drawing with the records of a JSON form. Malformed records and points are left
   * out; a text with no usable record leaves the drawing as it was (false).
   */
  restoreActions(text: string): boolean {
    const actions = parseActionsJSON(text);
    if (!actions) return false;
    this.hardReset();
    this.model.actions = actions;
    this.model.orderChanged();
    this.model.index.markRebuild();
    this.renderer.invalidateHistory();
    this.renderer.repaintNow();
    this.notify();
    return true;
  }

  /**
   * Lays the records of a JSON form under the drawing: what is on the canvas (a stroke under way
   * included) stays, above them, with its undo history. The number of records laid under; 0 when
   * the text has no usable record.
   */
  restoreUnder(text: string): number {
    const restored = parseActionsJSON(text);
    if (!restored) return 0;
    const model = this.model;
    model.actions = [...restored, ...model.actions];
    // Records that name list positions move up by the records laid under them.
    const shift = restored.length;
    for (const record of [...model.undoStack, ...model.redoStack]) {
      if (record.type === "remove") record.index += shift;
      else if (record.type === "removeBatch") for (const item of record.removed) item.index += shift;
      else if (record.type === "paste") for (const item of record.items) item.index += shift;
    }
    model.orderChanged();
    model.index.markRebuild();
    model.historyVersion++;
    // A cleared picture set aside no longer matches what an undo would bring back.
    this.renderer.dropCleared();
    this.renderer.invalidateHistory();
    this.renderer.repaintNow();
    this.notify();
    return shift;
  }

  exportAsDataURL(background?: string, area?: PageArea | null): string | null {
    return exportAsDataURL(this.renderer, background, area, this.port);
  }

  /** A small PNG data address of `records`, a drawing not on the canvas, painted as the canvas would. */
  thumbnailOf(records: readonly DrawingAction[]): string | null {
    return thumbnailOf(this.renderer, this.port, records);
  }

  exportCaptureInkLayer(background?: string, mark?: (step: string) => void): CaptureInkLayer | null {
    // Nothing drawn and no page colour: no screen-sized bitmap and pixel copy to find no ink in.
    if (!background && this.model.actions.length === 0 && !this.trails?.hasTrails()) return null;
    return exportCaptureInkLayer(this.renderer, this.port, background, mark);
  }

  /** Repaints everything from the list now (after a size or scale change). */
  redrawAll(): void {
    this.renderer.dropCleared();
    this.renderer.invalidateHistory();
    this.renderer.live.reset();
    this.renderer.markPreviewDirty();
    this.renderer.repaintNow();
  }

  destroy(): void {
    this.cancelHoldTimer();
    this.trails?.clear();
    this.trails = null;
    this.renderer.destroy();
    this.destroyed = true;
  }

  // ---- extension points for the tools built on the engine ----

  /** Records an edit (redo emptied) and announces it. */
  pushUndo(record: UndoRecord): void {
    this.model.pushUndo(record);
    this.notify();
  }

  /** A record's geometry or style changed: its cached paths and hit nodes are rebuilt on use. */
  dropPaths(action: DrawingAction): void {
    this.renderer.paths.drop(action);
    this.hitNodes.drop(action);
  }

  /** Existing records changed: the history canvas is rebuilt on the next repaint. */
  invalidateHistory(): void {
    this.renderer.invalidateHistory();
  }

  requestRepaint(): void {
    this.renderer.markPreviewDirty();
    this.renderer.requestRepaint();
  }

  repaintNow(): void {
    this.renderer.markPreviewDirty();
    this.renderer.repaintNow();
  }

  setTrailLayer(layer: TrailLayer | null): void {
    this.trails = layer;
    this.renderer.trailsLayer = layer
      ? (target) => {
          if (!layer.hasTrails()) return false;
          layer.paint(target);
        }
      : null;
    this.renderer.trailsShowing = () => layer?.hasTrails() === true;
    this.notify();
  }

  /** Plugs a tool's stroke handling in (eraser effects, laser trails). */
  setStrokeHandler(tool: ActionTool, handler: StrokeToolHandler | null): void {
    if (handler) this.handlers.set(tool, handler);
    else this.handlers.delete(tool);
  }

  /** Called by every hard reset (bookkeeping of tools built on the engine). */
  onHardReset(listener: () => void): () => void {
    this.resetListeners.add(listener);
    return () => this.resetListeners.delete(listener);
  }

  get tool(): ToolId {
    return this.settings.currentTool;
  }

  get viewportSize(): Viewport {
    return { ...this.viewport };
  }

  /** Bitmap and CSS sizes of the canvases (the "stroke end" journal entry reports them). */
  canvasInfo(): { bitmapW: number; bitmapH: number; cssW: number; cssH: number; canvasDpr: number } | null {
    const size = this.renderer.canvasSize;
    if (!size) return null;
    return { bitmapW: size.bitmapWidth, bitmapH: size.bitmapHeight, cssW: size.cssWidth, cssH: size.cssHeight, canvasDpr: size.scale };
  }

  /** The effective pixel ratio for the current viewport. */
  effectiveDpr(): number {
    return canvasSizeFor(this.viewport).scale;
  }
}

function isTime(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function sameList<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

function sameWidths(a: LineWidths, b: LineWidths): boolean {
  return a.stroke === b.stroke && a.highlighter === b.highlighter && a.eraser === b.eraser && a.text === b.text;
}

/** The records an undo record changes when undone or redone; "all" for a clear. */
function recordsOf(record: UndoRecord): DrawingAction[] | "all" {
  switch (record.type) {
    case "add":
    case "remove":
    case "drag":
      return [record.action];
    case "removeBatch":
      return record.removed.map((r) => r.action);
    case "paste":
      return record.items.map((r) => r.action);
    case "dragBatch":
    case "nudge":
    case "style":
    case "color":
    case "lineWidth":
      return record.items.map((r) => r.action);
    case "erase":
      return record.targets.map((r) => r.action);
    case "selection":
      return [];
    case "clear":
      return "all";
  }
}
