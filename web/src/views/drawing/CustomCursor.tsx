import { useEffect, useRef } from "preact/hooks";
import type { CursorShape } from "../../overlay/cursor/cursorShapes";

/**
 * The tool's own cursor: a picture moved with a transform so that its hot spot sits on the pointer.
 * `position` registers a callback that moves it without re-rendering the page.
 */
export function CustomCursor({ shape, visible, track }: { shape: CursorShape | null; visible: boolean; track: (move: (x: number, y: number) => void) => () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const hot = useRef({ x: 0, y: 0 });
  hot.current = { x: shape?.hotX ?? 0, y: shape?.hotY ?? 0 };
  useEffect(
    () =>
      track((x, y) => {
        const el = ref.current;
        if (el) el.style.transform = `translate(${x - hot.current.x}px, ${y - hot.current.y}px)`;
      }),
    [track],
  );
  return (
    <div
      ref={ref}
      data-custom-cursor="true"
      aria-hidden="true"
      style={{
        position: "fixed",
        left: 0,
        top: 0,
        width: shape?.width ?? 0,
        height: shape?.height ?? 0,
        pointerEvents: "none",
        zIndex: 100010,
        display: visible && shape ? "block" : "none",
      }}
      dangerouslySetInnerHTML={{ __html: shape?.svg ?? "" }}
    />
  );
}
