import { useI18n } from "../../i18n";
import { captureMarker } from "../../capture/captureMessages";

// The parts of the capture layer that its waiting picture between captures shares with it.

export const FONT = 'system-ui, -apple-system, "Segoe UI", "Noto Sans", "Noto Sans CJK SC", sans-serif';

export const PANEL = { background: "#1c1c1ee6", border: "1px solid #ffffff1f", borderRadius: "10px", color: "#fff" };

/** The dim over the whole frozen screen and the hint at its top, while nothing is selected. */
export function DimAndHint() {
  const { t } = useI18n();
  return (
    <>
      <div class="capture-dim" style={{ position: "absolute", inset: 0, background: "rgba(0, 0, 0, 0.36)" }} />
      <div class="capture-hint" style={HINT}>
        <span style={{ width: "6px", height: "6px", borderRadius: "50%", background: "#0a84ff" }} />
        {t("capture.hint")}
      </div>
    </>
  );
}

/** This capture's marker: a row of one-pixel cells in the top-left corner, above everything. */
export function Marker({ generation }: { generation: number }) {
  return (
    <div class="capture-marker" data-generation={generation} style={MARKER}>
      {captureMarker(generation).map((colour, i) => (
        <span key={i} style={{ position: "absolute", left: `${i}px`, top: 0, width: "1px", height: "1px", background: colour }} />
      ))}
    </div>
  );
}

const MARKER = { position: "absolute", left: 0, top: 0, width: "3px", height: "1px", pointerEvents: "none" } as const;

const HINT = {
  ...PANEL,
  position: "absolute",
  top: "22px",
  left: "50%",
  transform: "translateX(-50%)",
  display: "flex",
  alignItems: "center",
  gap: "8px",
  padding: "7px 14px",
  borderRadius: "999px",
  font: `13px ${FONT}`,
  whiteSpace: "nowrap",
  pointerEvents: "none",
} as const;
