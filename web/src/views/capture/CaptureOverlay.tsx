import { useEffect } from "preact/hooks";
import { invoke } from "../../bridge";

export interface CaptureOverlayProps {
  generation: number | null;
  /** The frozen image contains the ink: report `onFrameReady` once it is on screen. */
  expectFreeze: boolean;
  onFrameReady: () => void;
}

/**
 * The capture layer; an empty surface until region capture is built. It already takes over each
 * capture it is shown for (so the native side stops waiting for it) and cancels it with Escape.
 */
export function CaptureOverlay({ generation, expectFreeze }: CaptureOverlayProps) {
  useEffect(() => {
    if (generation === null) return;
    invoke("show_capture_window", { generation }).catch((error) => console.warn("show_capture_window failed:", error));
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      invoke("capture_cancel", { generation }).catch((error) => console.warn("capture_cancel failed:", error));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [generation]);
  return (
    <div
      data-view="capture"
      data-generation={generation ?? ""}
      data-expect-freeze={expectFreeze ? "true" : "false"}
    />
  );
}
