// What a press with the select tool starts: a reshape by a handle, a move of what lies under it,
// a Shift toggle, or a marquee from empty canvas.
import type { DrawingEditor, DrawingEngine, InputSample } from "../../../drawing";
import { DragMoveGesture } from "./dragMove";
import type { Gesture } from "./gesture";
import { MarqueeGesture } from "./marquee";
import { ReshapeGesture } from "./reshape";

/** The gesture the press enters; null when the press completed at once (a Shift toggle). */
export function selectPress(engine: DrawingEngine, editor: DrawingEditor, p: InputSample, shift: boolean): Gesture | null {
  const sel = editor.selection;
  const reshape = editor.reshape;
  const groupHandle = reshape.findGroupReshapeHandleAt(p);
  if (groupHandle && reshape.beginGroupReshape(groupHandle.id, p)) {
    reshape.updateReshape(p, false, false);
    return new ReshapeGesture(reshape);
  }
  const selected = sel.selectedInList();
  const handle = reshape.findReshapeHandleAt(p);
  if (handle && selected.length === 1 && reshape.beginReshape(selected[0], handle.id, p)) {
    reshape.updateReshape(p, false, false);
    return new ReshapeGesture(reshape);
  }
  const hit = engine.findActionAt(p)?.action;
  const under = sel.findSelectedActionAt(p);
  const before = [...engine.model.selection];
  if (shift) {
    const target = hit ?? under;
    if (!target) return new MarqueeGesture(engine, sel, p, true, before);
    sel.toggleInSelection(target);
    sel.pushSelectionUndo(before);
    return null;
  }
  const drag = () => new DragMoveGesture(sel, { x: p.x, y: p.y });
  if (hit && !sel.isActionSelected(hit)) {
    sel.setSelection([hit]);
    sel.pushSelectionUndo(before);
    sel.beginDrag(hit);
    return drag();
  }
  if (sel.isPointInsideSelectionGroup(p)) {
    sel.beginDragMany(sel.selectedInList());
    return drag();
  }
  if (under || hit) {
    const records = sel.selectedInList();
    sel.beginDragMany(records.length ? records : [(under ?? hit)!]);
    return drag();
  }
  sel.clearSelection();
  return new MarqueeGesture(engine, sel, p, false, before);
}
