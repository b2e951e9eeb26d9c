// The text editor as a gesture: a double-click enters it; a left press outside it, or two right
// clicks close together, complete it; Esc ends it, keeping what was typed; a mode change commits it.
import { journalAction } from "../../../diagnostics/journal";
import type { TextEditing } from "../../text/textEditing";

export interface TextEditHost {
  drawingInput(): boolean;
  closePopup(): void;
  changed(): void;
}

export class TextEditGesture {
  constructor(
    private readonly text: TextEditing,
    private readonly host: TextEditHost,
  ) {}

  get running(): boolean {
    return this.text.isOpen;
  }

  /** A double-click on the canvas (left button, drawing, not click-through). */
  enter(e: MouseEvent): void {
    if (e.button !== 0 || !this.host.drawingInput()) return;
    this.host.closePopup();
    if (this.text.openAt({ x: e.clientX, y: e.clientY })) this.host.changed();
  }

  /** A left press while the editor is open commits it; true when it took the press. */
  up(): boolean {
    if (!this.text.isOpen) return false;
    this.host.closePopup();
    this.text.commit(false);
    return true;
  }

  /** A context menu while the editor is open: two of them close together commit it. */
  contextMenu(e: MouseEvent): void {
    if (!this.text.isOpen) return;
    const verdict = this.text.rightClicks.contextMenu(e.timeStamp, e.clientX, e.clientY);
    if (verdict === "commit") {
      this.text.commit(false);
      journalAction("text committed", { reason: "double-right-click" });
    }
  }

  /** Ends the editor: `keep` commits what was typed, else it closes as it stands. */
  cancel(keep: boolean): void {
    if (keep) this.text.commit(false);
    else this.text.close();
  }
}
