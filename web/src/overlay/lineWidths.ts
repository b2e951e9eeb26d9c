// Ctrl+wheel width steps and the delayed saving of the four width presets.
import { invoke } from "../bridge";
import { lineWidthsToStored, presetStepPosition, WIDTH_PRESETS, type LineWidths } from "../drawing";

/** Milliseconds of quiet after the last width change before the presets are saved. */
const LINE_WIDTH_SAVE_DELAY_MS = 250;

/** The preset one wheel notch away from `width` (+1 wider, -1 narrower), clamped to the list. */
export function steppedPreset(width: number, direction: 1 | -1): number {
  const position = Math.min(WIDTH_PRESETS.length - 1, Math.max(0, presetStepPosition(width) + direction));
  return WIDTH_PRESETS[position].width;
}

/** Wheel up widens, wheel down narrows. */
export function wheelDirection(deltaY: number): 1 | -1 | 0 {
  if (deltaY < 0) return 1;
  if (deltaY > 0) return -1;
  return 0;
}

/**
 * Saves the presets `LINE_WIDTH_SAVE_DELAY_MS` after the last change; every change restarts the wait.
 * `flush` sends a pending save at once (leaving drawing mode, unmounting).
 */
export class LineWidthSaver {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly widths: () => LineWidths) {}

  schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.send();
    }, LINE_WIDTH_SAVE_DELAY_MS);
  }

  get pending(): boolean {
    return this.timer !== null;
  }

  flush(): void {
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
    this.send();
  }

  private send(): void {
    invoke("save_line_widths", { lineWidths: lineWidthsToStored(this.widths()) }).catch((error) =>
      console.error("Failed to save line widths:", error),
    );
  }
}
