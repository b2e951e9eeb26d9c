import { LogicalSize, PhysicalPosition, viewportSize } from "../bridge";
import { waitForFrames } from "../page/frames";
import { glowStorageKey, positiveScale, ZOOM_PAINT_WAIT_MS, type Point, type Rect, type Size } from "./pinMath";

/** The operations of the pin's own window that the page calls. */
export interface PinWindowOps {
  readonly label: string;
  outerPosition(): Promise<Point>;
  scaleFactor(): Promise<number>;
  setSize(size: LogicalSize): Promise<void>;
  setPosition(position: PhysicalPosition): Promise<void>;
  setFocus(): Promise<void>;
  startDragging(): Promise<void>;
}

/** What the pin page's logic takes from the browser and its window. */
export interface PinDeps {
  window: PinWindowOps;
  /** The page's window: keys, the moves and releases of drags and resizes, focus and size changes, the retry event. */
  target: Window;
  /** A pre-warmed window waits for its payload. */
  warm: boolean;
  viewport(): Size;
  dpr(): number;
  availableScreen(): Size;
  /** The screen's available area, logical pixels from the desktop's origin. */
  screenArea(): Rect;
  readGlow(label: string): string | null;
  writeGlow(label: string, shown: boolean): void;
  /** After a zoom: two animation frames or `ZOOM_PAINT_WAIT_MS`, whichever comes first. */
  afterPaint(): Promise<void>;
  /** Runs `callback` on the next animation frame; answers its canceller. */
  onNextFrame(callback: () => void): () => void;
  now(): Date;
  hasFocus(): boolean;
}

function readGlow(label: string): string | null {
  try {
    return window.sessionStorage.getItem(glowStorageKey(label));
  } catch {
    return null; // storage refused: the glow shows
  }
}

function writeGlow(label: string, shown: boolean): void {
  try {
    window.sessionStorage.setItem(glowStorageKey(label), shown ? "1" : "0");
  } catch {
    // storage refused: the glow simply is not remembered
  }
}

export function browserPinDeps(pinWindow: PinWindowOps): PinDeps {
  return {
    window: pinWindow,
    target: window,
    warm: window.location.hash.endsWith("/warm"),
    viewport: () => viewportSize(),
    dpr: () => positiveScale(window.devicePixelRatio),
    availableScreen: () => ({ width: window.screen.availWidth, height: window.screen.availHeight }),
    screenArea: () => {
      // availLeft and availTop are WebKit's; elsewhere the area starts at the origin.
      const screen = window.screen as Screen & { availLeft?: number; availTop?: number };
      return { x: screen.availLeft ?? 0, y: screen.availTop ?? 0, width: screen.availWidth, height: screen.availHeight };
    },
    readGlow,
    writeGlow,
    afterPaint: () => waitForFrames(2, ZOOM_PAINT_WAIT_MS),
    onNextFrame(callback) {
      const frame = requestAnimationFrame(() => callback());
      return () => cancelAnimationFrame(frame);
    },
    now: () => new Date(),
    hasFocus: () => document.hasFocus(),
  };
}
