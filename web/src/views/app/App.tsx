import { Component, type ComponentChildren, type ComponentType } from "preact";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import {
  CAPTURE_IDLE,
  CaptureTracker,
  drawingHolderMode,
  type CaptureState,
  type DrawingHolderMode,
} from "../../capture/captureState";
import { lazyView } from "./lazyView";
import { waitForFrames } from "../../page/frames";
import { answerOr } from "../../page/failures";
import { routeFromHash, type Route } from "../../start/router";
import { revealSettingsWindow } from "../../settings/revealSettingsWindow";
import { applyDocumentTheme, themePreference } from "../../theme/documentTheme";
// The capture layer must appear the moment a capture starts, so it is part of the start module.
import { CaptureOverlay } from "../capture/CaptureOverlay";
import { CaptureStandby } from "../capture/CaptureStandby";

const ToolbarWindow = lazyView(() => import("../toolbar/ToolbarWindow"));
const PinWindow = lazyView(() => import("../pin/PinWindow"));
const DrawingOverlay = lazyView(() => import("../overlay/DrawingOverlay"));

/** Marks the document for the settings page's styles before anything renders. */
function markSettingsDocument(): void {
  const root = document.documentElement;
  root.classList.add("settings");
  root.dataset.theme = "dark";
}

/** The page's root: picks the view once, by the address fragment the window opened with. */
export function App() {
  const [route] = useState<Route>(() => {
    const picked = routeFromHash(window.location.hash);
    if (picked === "settings") markSettingsDocument();
    return picked;
  });
  switch (route) {
    case "settings":
      return <SettingsRoute />;
    case "toolbar":
      return <ToolbarWindow />;
    case "pin":
      return <PinWindow />;
    case "overlay":
      return <OverlayRoute />;
  }
}

const HOLDER_STYLES: Record<DrawingHolderMode, Record<string, string | number>> = {
  visible: {},
  hidden: { display: "none" },
  frozen: { position: "fixed", inset: 0, zIndex: 2147483646, pointerEvents: "none" },
};

function OverlayRoute() {
  const [capture, setCapture] = useState<CaptureState>(CAPTURE_IDLE);
  const tracker = useRef<CaptureTracker | null>(null);
  useEffect(() => {
    const current = new CaptureTracker(setCapture);
    tracker.current = current;
    void current.start();
    return () => current.stop();
  }, []);
  const onFrameReady = useCallback(() => tracker.current?.frameReady(), []);
  const mode = drawingHolderMode(capture);
  return (
    <>
      {capture.active && (
        <CaptureOverlay
          generation={capture.generation}
          expectFreeze={capture.expectFreeze}
          startData={capture.startData}
          onFrameReady={onFrameReady}
        />
      )}
      {!capture.active && capture.standby !== null && <CaptureStandby generation={capture.standby} />}
      {/* The drawing view stays mounted through a capture and keeps its state. */}
      <div class="drawing-holder" data-mode={mode} style={HOLDER_STYLES[mode]}>
        <DrawingOverlay captureActive={capture.active} />
      </div>
    </>
  );
}

async function applyConfiguredTheme(): Promise<void> {
  const config = await answerOr(invoke<{ general?: { theme?: unknown } } | null>("get_config"), undefined);
  // Unread, the page keeps its dark start theme.
  if (config !== undefined) await applyDocumentTheme(themePreference(config?.general?.theme));
}

interface RenderWatch {
  rendered(): void;
  failed(error: unknown): void;
}

/** Reports when the settings page has rendered, or that it could not render. */
class RenderBoundary extends Component<{ watch: RenderWatch; children: ComponentChildren }, { broken: boolean }> {
  override state = { broken: false };
  private threw = false;

  override componentDidCatch(error: unknown): void {
    this.threw = true;
    this.setState({ broken: true });
    this.props.watch.failed(error);
  }

  override componentDidMount(): void {
    if (!this.threw) this.props.watch.rendered();
  }

  override render() {
    return this.state.broken ? null : this.props.children;
  }
}

function SettingsRoute() {
  const [view, setView] = useState<{ View: ComponentType; watch: RenderWatch } | null>(null);
  useEffect(() => {
    let live = true;
    void (async () => {
      await applyConfiguredTheme();
      // Shown first with the theme's background and no content, so the window appears at once.
      await revealSettingsWindow();
      try {
        const { default: View } = await import("../settings/SettingsView");
        if (!live) return;
        await new Promise<void>((rendered, failed) => setView({ View, watch: { rendered, failed } }));
        await waitForFrames(1);
        if (live) await revealSettingsWindow();
      } catch (error) {
        console.error("Failed to load settings view:", error);
      }
    })();
    return () => {
      live = false;
    };
  }, []);
  if (!view) return null;
  const { View, watch } = view;
  return (
    <RenderBoundary watch={watch}>
      <View />
    </RenderBoundary>
  );
}
