import { useEffect, useRef, useState } from "preact/hooks";
import { getCurrentWindow, resetViewOnDomChanges } from "../../bridge";
import { browserToolbarDeps, ToolbarController, type ToolbarPageView } from "../../toolbar/toolbarController";
import ToolToolbar from "./ToolToolbar";

/** The toolbar window's page: the panel, mirroring the overlay page's state. */
export default function ToolbarWindow() {
  const [view, setView] = useState<ToolbarPageView | null>(null);
  const surfaceRef = useRef<HTMLDivElement | null>(null);
  const controller = useRef<ToolbarController | null>(null);
  controller.current ??= new ToolbarController({ publish: setView }, browserToolbarDeps(getCurrentWindow(), () => surfaceRef.current));
  const c = controller.current;

  // The toolbar's window is transparent: a pop-up that closes or a hover that ends leaves pixels.
  useEffect(() => resetViewOnDomChanges(document.body), []);
  useEffect(() => {
    c.mount();
    return () => c.unmount();
  }, [c]);

  const v = view ?? c.state;
  const onGripDown = (e: PointerEvent) => {
    if (c.gripDown(e.button, e.clientX, e.clientY)) (e.target as Element | null)?.setPointerCapture?.(e.pointerId);
  };

  return (
    <div data-view="toolbar" style={{ visibility: v.visible ? "visible" : "hidden", width: "320px" }}>
      <ToolToolbar
        state={v.panel}
        onAction={(action) => c.action(action)}
        onToggleClickThrough={() => c.togglePenetration()}
        onToggleExpanded={() => c.toggleExpanded()}
        onGripDown={onGripDown}
        surfaceRef={surfaceRef}
      />
    </div>
  );
}
