// `useDrawingEngine`: one drawing engine per overlay page, on the component's two canvases.
import type { RefObject } from "preact";
import { useEffect, useMemo, useState } from "preact/hooks";
import { browserRenderPort, type RenderPort } from "../render/port";
import { browserSettleEnv, SETTLE_QUIET_MS } from "./browserLayout";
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
  const engine = useMemo(() => new DrawingEngine({ port: port ?? browserRenderPort(), settleEnv: browserSettleEnv() }), []);
  const [state, setState] = useState(() => engine.getState());

  useEffect(() => {
    const unsubscribe = engine.subscribe(() => setState(engine.getState()));
    engine.attachCanvases(historyCanvas.current, previewCanvas.current);
    void engine.settleLayout();
    // A resize settles the layout after 100 ms of quiet.
    let timer: number | undefined;
    const onResize = () => {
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
