import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n";
import type { OverlayController } from "../../overlay/overlayController";
import { Icon, type IconName } from "../icons/Icon";

const stop = (e: Event) => e.stopPropagation();

// The overlay's dark chrome, as the toolbar draws it; the current page in the accent colour.
// Lengths carry their unit: Preact writes numbers as they are, and the view drops a bare number.
const BUTTON = {
  minWidth: "28px",
  height: "28px",
  padding: "0 6px",
  border: "none",
  borderRadius: "9px",
  display: "inline-flex",
  alignItems: "center",
  justifyContent: "center",
  font: "12px system-ui, sans-serif",
  color: "#e5e7eb",
  background: "rgba(255,255,255,0.08)",
  cursor: "pointer",
} as const;
const CURRENT = { ...BUTTON, color: "#fff", background: "#2563eb" } as const;

function ActionButton({ icon, title, onClick }: { icon: IconName; title: string; onClick: () => void }) {
  return (
    <button type="button" title={title} aria-label={title} data-page-action={icon} style={BUTTON} onClick={onClick}>
      <Icon name={icon} size={16} />
    </button>
  );
}

/** The bar of pages (placed at the bottom centre by the overlay, below its toast); its pointer and wheel input never reach the canvas. */
export function PageBar({ controller }: { controller: OverlayController }) {
  const [state, setState] = useState(() => controller.pages.getState());
  useEffect(() => {
    const update = () => setState(controller.pages.getState());
    const stop = controller.pages.subscribe(update);
    // The bar mounts as drawing starts, and its effects run a frame later: a toolbar action that
    // opened the pages in between would be lost.
    update();
    return stop;
  }, [controller]);
  if (!state.pagesOpen) return null;
  return (
    <div
      class="page-bar"
      role="toolbar"
      style={{
        display: "flex",
        flexWrap: "wrap",
        justifyContent: "center",
        maxWidth: "calc(100vw - 32px)",
        gap: "4px",
        padding: "6px",
        borderRadius: "14px",
        background: "rgba(24,24,27,0.94)",
        pointerEvents: "auto",
        userSelect: "none",
      }}
      onPointerDown={stop}
      onPointerMove={stop}
      onPointerUp={stop}
      onWheel={stop}
    >
      {state.pages.map((_, i) => (
        <button
          key={i}
          type="button"
          title={t("pages.pageN", { n: i + 1 })}
          aria-pressed={i === state.activeIndex}
          aria-current={i === state.activeIndex ? "page" : undefined}
          data-page={i + 1}
          style={i === state.activeIndex ? CURRENT : BUTTON}
          onClick={() => controller.switchPage(i)}
        >
          {i + 1}
        </button>
      ))}
      <ActionButton icon="plus" title={t("pages.newPage")} onClick={() => controller.newPage()} />
      <ActionButton icon="minus" title={t("pages.deletePage")} onClick={() => controller.deletePage()} />
      <ActionButton icon="save" title={t("pages.exportPage")} onClick={() => void controller.exportPage()} />
      <ActionButton icon="close" title={t("pages.closePages")} onClick={() => controller.pages.hide()} />
    </div>
  );
}
