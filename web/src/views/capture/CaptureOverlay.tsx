import type { JSX } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { Copy, Pin, X } from "lucide-preact";
import { useI18n } from "../../i18n";
import { canAct, CaptureController, type CaptureView } from "../../capture/captureController";
import { captureCursor, handlePoints } from "../../capture/handles";
import { DimAndHint, FONT, Marker, PANEL } from "./CaptureChrome";
import type { Rect } from "../../capture/selectionRect";
import type { StartData } from "../../capture/captureMessages";
import {
  ACTION_BAR_HEIGHT,
  actionBarOffset,
  actionBarTop,
  sizeLabel,
  sizeLabelPosition,
} from "../../capture/selectionLayout";

export interface CaptureOverlayProps {
  generation: number | null;
  /** The frozen image contains the ink: report `onFrameReady` once it is on screen. */
  expectFreeze: boolean;
  /** What the start message carried (default selection, snapping targets, window under the pointer). */
  startData?: StartData;
  onFrameReady: () => void;
}

/**
 * The capture layer's chrome on a transparent page: the dim, window picking and a selection with
 * handles, its size and the Copy / Pin / Cancel bar. The frozen screen lies beneath, painted
 * natively; it covers the page until the page shows this capture's marker.
 */
export function CaptureOverlay(props: CaptureOverlayProps) {
  const { t } = useI18n();
  const latest = useRef(props);
  latest.current = props;
  const [view, setView] = useState<CaptureView | null>(null);
  const [, setTick] = useState(0);
  const renderWaiters = useRef<(() => void)[]>([]);
  const root = useRef<HTMLDivElement>(null);

  const controller = useRef<CaptureController | null>(null);
  controller.current ??= new CaptureController({
    generation: () => latest.current.generation,
    expectFreeze: () => latest.current.expectFreeze,
    frameReady: () => latest.current.onFrameReady(),
    startData: () => latest.current.startData ?? {},
    publish: (next) => setView(next),
    rendered: () =>
      new Promise<void>((resolve) => {
        renderWaiters.current.push(resolve);
        setTick((n) => n + 1);
      }),
  });
  const c = controller.current;

  // Whatever a render committed is on screen for whoever waited for it.
  useLayoutEffect(() => {
    for (const resolve of renderWaiters.current.splice(0)) resolve();
  });

  // Mounted in the commit that first shows the view, not after a frame (a hidden window gets none):
  // the capture's start and its selection are in the first render the window paints.
  useLayoutEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!c.keyDown(event)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    window.addEventListener("keydown", onKey, true);
    void c.mount();
    return () => {
      window.removeEventListener("keydown", onKey, true);
      c.unmount();
    };
  }, [c]);

  const v = view ?? c.state;
  const { width: vw, height: vh, dpr } = v.viewport;
  const selection = v.selection;
  const actable = canAct(v);
  const showHint = v.ready && !selection;

  const point = (event: PointerEvent) => ({ x: event.clientX, y: event.clientY });
  const onPointerDown = (event: PointerEvent) => {
    if (!c.pointerDown(point(event), event.button)) return;
    root.current?.setPointerCapture?.(event.pointerId);
    event.preventDefault();
  };
  const onPointerEnd = (event: PointerEvent) => {
    if (root.current?.hasPointerCapture?.(event.pointerId)) root.current.releasePointerCapture(event.pointerId);
    c.pointerUp(event.type === "pointerup" ? point(event) : undefined);
  };

  const drag = v.drag;
  const cursor = captureCursor({
    handle: drag?.type === "resize" ? drag.handle : v.hoverHandle,
    autoSnap: v.autoSnap,
    overSelection: v.pointerOverSelection || drag?.type === "move",
  });


  return (
    <div
      ref={root}
      data-view="capture"
      data-generation={c.generation >= 0 ? c.generation : (props.generation ?? "")}
      data-expect-freeze={props.expectFreeze ? "true" : "false"}
      data-ready={v.ready ? "true" : "false"}
      class="capture-overlay"
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 2147483000,
        overflow: "hidden",
        userSelect: "none",
        touchAction: "none",
        cursor,
        background: "transparent",
      }}
      onPointerDown={onPointerDown}
      onPointerMove={(event) => c.pointerMove(point(event))}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onContextMenu={(event) => {
        event.preventDefault();
        c.contextMenu();
      }}
    >
      {showHint ? <DimAndHint /> : null}
      {selection ? <SelectionFrame r={selection} vw={vw} vh={vh} handles={!v.autoSnap} /> : null}
      {selection && actable ? (
        <div
          class="capture-size"
          style={{ ...LABEL, ...px(sizeLabelPosition(selection, vw)) }}
        >
          {sizeLabel(selection, dpr)}
        </div>
      ) : null}
      {selection && actable && !drag && !v.busy ? (
        <div
          class="capture-actions"
          onPointerDown={(event) => event.stopPropagation()}
          onPointerUp={(event) => event.stopPropagation()}
          onContextMenu={(event) => event.stopPropagation()}
          style={{
            ...BAR,
            top: `${actionBarTop(selection, vh)}px`,
            left: `calc(50% + ${actionBarOffset(selection, vw)}px)`,
          }}
        >
          <BarButton name="copy" label={t("capture.copy")} hint="↵" onClick={() => void c.copy()}>
            <Copy size={15} />
          </BarButton>
          <BarButton name="pin" label={t("capture.pin")} hint={v.pinShortcutLabel} onClick={() => void c.pin()}>
            <Pin size={15} />
          </BarButton>
          <span style={{ width: "1px", height: "22px", background: "#ffffff2e", margin: "0 4px" }} />
          <BarButton name="cancel" label={t("capture.cancel")} onClick={() => c.cancel()}>
            <X size={15} />
          </BarButton>
        </div>
      ) : null}
      {v.busy ? (
        <div class="capture-status" style={STATUS}>
          {t("capture.processing")}
        </div>
      ) : null}
      {v.errorText ? (
        <div class="capture-error" style={{ ...STATUS, color: "#ff9f9a" }}>
          {t(v.errorText)}
        </div>
      ) : null}
      {v.markerShown && c.generation >= 0 ? <Marker generation={c.generation} /> : null}
    </div>
  );
}

const px = (p: { top: number; left: number }) => ({ top: `${p.top}px`, left: `${p.left}px` });

const SHADE = "rgba(0, 0, 0, 0.46)";

/** The shading around the selection, its border and, once picked, its eight handles. */
function SelectionFrame({ r, vw, vh, handles }: { r: Rect; vw: number; vh: number; handles: boolean }) {
  const right = r.x + r.width;
  const bottom = r.y + r.height;
  const block = (left: number, top: number, width: number, height: number) => (
    <div
      class="capture-shade"
      style={{
        position: "absolute",
        left: `${left}px`,
        top: `${top}px`,
        width: `${Math.max(0, width)}px`,
        height: `${Math.max(0, height)}px`,
        background: SHADE,
        pointerEvents: "none",
      }}
    />
  );
  return (
    <>
      {block(0, 0, vw, r.y)}
      {block(0, bottom, vw, vh - bottom)}
      {block(0, r.y, r.x, r.height)}
      {block(right, r.y, vw - right, r.height)}
      <div
        class="capture-selection"
        style={{
          position: "absolute",
          left: `${r.x}px`,
          top: `${r.y}px`,
          width: `${r.width}px`,
          height: `${r.height}px`,
          boxSizing: "border-box",
          border: "1px solid rgba(255, 255, 255, 0.95)",
          pointerEvents: "none",
        }}
      />
      {handles
        ? handlePoints(r).map(({ handle, x, y }) => (
            <div
              key={handle}
              class="capture-handle"
              data-handle={handle}
              style={{
                position: "absolute",
                left: `${x - 4.5}px`,
                top: `${y - 4.5}px`,
                width: "9px",
                height: "9px",
                boxSizing: "border-box",
                background: "#ffffff",
                border: "1px solid rgba(0, 0, 0, 0.35)",
                pointerEvents: "none",
              }}
            />
          ))
        : null}
    </>
  );
}

// A button shows its name and key on itself, with no tooltip: the web view's tooltip window stays
// on the screen after the pin window has taken over from the capture.
function BarButton(props: {
  name: string;
  label: string;
  hint?: string;
  onClick: () => void;
  children: JSX.Element;
}) {
  return (
    <button
      type="button"
      data-action={props.name}
      onClick={props.onClick}
      style={{
        display: "flex",
        alignItems: "center",
        gap: "6px",
        height: "34px",
        padding: "0 10px",
        border: "none",
        borderRadius: "8px",
        background: "transparent",
        color: "#fff",
        font: "inherit",
        cursor: "pointer",
      }}
    >
      {props.children}
      <span>{props.label}</span>
      {props.hint ? <kbd style={{ fontFamily: "inherit", fontSize: "11px", color: "#ffffff8c" }}>{props.hint}</kbd> : null}
    </button>
  );
}




const LABEL = {
  position: "absolute",
  padding: "2px 8px",
  borderRadius: "6px",
  background: "#1c1c1ee6",
  color: "#fff",
  font: `12px ${FONT}`,
  fontVariantNumeric: "tabular-nums",
  whiteSpace: "nowrap",
  pointerEvents: "none",
} as const;

const BAR = {
  ...PANEL,
  position: "absolute",
  transform: "translateX(-50%)",
  height: `${ACTION_BAR_HEIGHT}px`,
  boxSizing: "border-box",
  display: "flex",
  alignItems: "center",
  gap: "2px",
  padding: "0 6px",
  font: `13px ${FONT}`,
  whiteSpace: "nowrap",
  cursor: "default",
} as const;

const STATUS = {
  ...PANEL,
  position: "absolute",
  left: "50%",
  bottom: "26px",
  transform: "translateX(-50%)",
  padding: "6px 14px",
  font: `13px ${FONT}`,
  whiteSpace: "nowrap",
  pointerEvents: "none",
} as const;

