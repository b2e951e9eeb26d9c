// `useDrawingEngine`: one drawing engine per overlay page, on the component's two canvases.
import type { RefObject } from "preact";
import { useEffect, useMemo, useState } from "preact/hooks";
import { requestViewReset } from "../../bridge/viewport";
import { browserRenderPort, type RenderPort } from "../render/port";
import { browserSettleEnv, browserViewport, SETTLE_QUIET_MS } from "./browserLayout";
import { DrawingEngine, type EngineState } from "./engine";

export interface DrawingEngineHandle {
  engine: DrawingEngine;
  state: EngineState;
}

export function useDrawingEngine(
  historyCanvas: RefObject<HTMLCanvasElement>,
  previewCanvas: RefObject<HTMLCanvasElement>,
  port?: RenderPort,
): DrawingEngineHandle {
  const engine = useMemo(() => new DrawingEngine({ port: port ?? browserRenderPort(), settleEnv: browserSettleEnv(), onAlphaLowered: () => requestViewReset() }), []);
  const [state, setState] = useState(() => engine.getState());

  useEffect(() => {
    const unsubscribe = engine.subscribe(() => setState(engine.getState()));
    engine.attachCanvases(historyCanvas.current, previewCanvas.current);
    void engine.settleLayout();
    // A resize settles the layout after 100 ms of quiet. The host's own resets of the view change
    // its height by a pixel but not the visible size: those leave the canvases alone.
    let timer: number | undefined;
    const onResize = () => {
      if (engine.layoutReady && engine.canvasesMatch(browserViewport())) return;
      window.clearTimeout(timer);
      timer = window.setTimeout(() => void engine.settleLayout(), SETTLE_QUIET_MS);
    };
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      window.clearTimeout(timer);
      unsubscribe();
      engine.destroy();
    };
  }, [engine]);

  return { engine, state };
}
