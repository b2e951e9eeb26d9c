import { DimAndHint, Marker } from "./CaptureChrome";

export interface CaptureStandbyProps {
  /** The capture the picture is for: its marker tells the native side the page shows it. */
  generation: number;
}

/**
 * The capture layer as the next capture first shows it (the dim, the hint and that capture's
 * marker), painted while the window waits unseen between captures: when the capture comes, the
 * window shows the picture it holds at once, and the capture's own view takes over from there.
 */
export function CaptureStandby({ generation }: CaptureStandbyProps) {
  return (
    <div data-view="capture-standby" data-generation={generation} class="capture-overlay" style={STANDBY}>
      <DimAndHint />
      <Marker generation={generation} />
    </div>
  );
}

const STANDBY = {
  position: "fixed",
  inset: 0,
  zIndex: 2147483000,
  overflow: "hidden",
  userSelect: "none",
  pointerEvents: "none",
  background: "transparent",
} as const;
