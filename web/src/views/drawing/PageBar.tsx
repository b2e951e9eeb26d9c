import { useEffect, useState } from "preact/hooks";
import { t } from "../../i18n";
import type { OverlayController } from "../../overlay/overlayController";

const stop = (e: Event) => e.stopPropagation();

/** The bar of pages at the bottom of the overlay; its pointer and wheel input never reach the canvas. */
export function PageBar({ controller }: { controller: OverlayController }) {
  const [state, setState] = useState(() => controller.pages.getState());
  useEffect(() => controller.pages.subscribe(() => setState(controller.pages.getState())), [controller]);
  if (!state.pagesOpen) return null;
  return (
    <div
      class="page-bar"
      role="toolbar"
      style={{
        position: "fixed",
        left: "50%",
        bottom: 16,
        transform: "translateX(-50%)",
        zIndex: 2,
        display: "flex",
        gap: 4,
        pointerEvents: "auto",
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
          data-page={i + 1}
          onClick={() => controller.switchPage(i)}
        >
          {i + 1}
        </button>
      ))}
      <button type="button" title={t("pages.newPage")} onClick={() => controller.newPage()}>
        +
      </button>
      <button type="button" title={t("pages.deletePage")} onClick={() => controller.deletePage()}>
        −
      </button>
      <button type="button" title={t("pages.exportPage")} onClick={() => void controller.exportPage()}>
        ↓
      </button>
      <button type="button" title={t("pages.closePages")} onClick={() => controller.pages.hide()}>
        ×
      </button>
    </div>
  );
}
