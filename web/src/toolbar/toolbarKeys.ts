// The copy and paste keys of the toolbar page: the tests the overlay uses (copy allows Alt, paste
// does not), with the letter taken from the physical key when the layout gives another character.
import { isCopyKey, isPasteKey, type ClipboardKey } from "../page/clipboardKeys";

type ToolbarKey = ClipboardKey & { code?: string };

export function toolbarKeyAction(e: ToolbarKey): "copyShortcut" | "paste" | null {
  const letter = /^Key([A-Z])$/.exec(e.code ?? "")?.[1];
  // Spelled out: a KeyboardEvent's fields are getters that a spread would not copy.
  const key = { key: letter ? letter.toLowerCase() : e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey };
  if (isCopyKey(key)) return "copyShortcut";
  if (isPasteKey(key)) return "paste";
  return null;
}
