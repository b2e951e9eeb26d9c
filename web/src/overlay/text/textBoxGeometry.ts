// Where the text editor sits so that it covers the painted text exactly, rotated and stretched.
import { lineHeightFor } from "../../drawing/model/textLayout";

export interface TextBoxPlacement {
  x: number;
  y: number;
  fontSize: number;
  rotation: number;
  stretchX: number;
  boxWidth: number;
  lineCount: number;
}

/** The editor's CSS transform. */
export function textBoxTransform(p: TextBoxPlacement): string {
  const lineHeight = lineHeightFor(p.fontSize);
  const translate = `translate(${p.x}px, ${p.y - lineHeight / 2}px)`;
  const theta = p.rotation || 0;
  const s = p.stretchX > 0 ? p.stretchX : 1;
  if (theta === 0 && s === 1) return translate;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const c = (Math.max(1, p.lineCount) * lineHeight) / 2;
  const a = 2 + p.boxWidth / 2;
  const k = 2 * (1 - s) - a;
  const e = a + cos * k + sin * c;
  const f = c + sin * k - cos * c;
  return `${translate} matrix(${cos * s}, ${sin * s}, ${-sin}, ${cos}, ${e}, ${f})`;
}

/** Two context menus within 400 ms and 8 px commit the editor; the next 550 ms of menus are swallowed. */
export class DoubleRightClick {
  private last: { t: number; x: number; y: number } | null = null;
  private swallowUntil = -Infinity;

  /** "commit" for the second of a double right-click, "swallow" inside the quiet time, else "none". */
  contextMenu(t: number, x: number, y: number): "commit" | "swallow" | "none" {
    if (t < this.swallowUntil) return "swallow";
    const last = this.last;
    if (last && t - last.t <= 400 && Math.hypot(x - last.x, y - last.y) <= 8) {
      this.last = null;
      this.swallowUntil = t + 550;
      return "commit";
    }
    this.last = { t, x, y };
    return "none";
  }

  reset(): void {
    this.last = null;
  }
}
