export interface CaptureOverlayProps {
  generation: number | null;
  /** The frozen image contains the ink: report `onFrameReady` once it is on screen. */
  expectFreeze: boolean;
  onFrameReady: () => void;
}

/** The capture layer; an empty surface until region capture is built. */
export function CaptureOverlay({ generation, expectFreeze }: CaptureOverlayProps) {
  return (
    <div
      data-view="capture"
      data-generation={generation ?? ""}
      data-expect-freeze={expectFreeze ? "true" : "false"}
    />
  );
}
