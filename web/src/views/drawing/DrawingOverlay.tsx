import { useEffect, useRef, useState } from "preact/hooks";
import { listen } from "../../bridge";
import { journalSession } from "../../diagnostics/journal";

export interface DrawingOverlayProps {
  /** A capture runs: the canvas keeps its state but takes no input. */
  captureActive: boolean;
}

/** The overlay's drawing canvas; an empty surface until the canvas is built. */
export default function DrawingOverlay({ captureActive }: DrawingOverlayProps) {
  const [mode, setMode] = useState("hidden");
  const previous = useRef("hidden");
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<string>("overlay-mode-changed", ({ payload }) => {
      const from = previous.current;
      previous.current = payload;
      setMode(payload);
      journalSession("overlay mode changed", { from, to: payload });
    }).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      () => {},
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
  return (
    <div data-view="drawing" data-mode={mode} data-capture-active={captureActive ? "true" : "false"} />
  );
}
