export interface DrawingOverlayProps {
  /** A capture runs: the canvas keeps its state but takes no input. */
  captureActive: boolean;
}

/** The overlay's drawing canvas; an empty surface until the canvas is built. */
export default function DrawingOverlay({ captureActive }: DrawingOverlayProps) {
  return <div data-view="drawing" data-capture-active={captureActive ? "true" : "false"} />;
}
