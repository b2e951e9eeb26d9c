// The copy and paste keys of the toolbar page: the overlay's own tests (copy allows Alt, paste
// does not), with the letter taken from the physical key when the layout gives another character.
import { isCopyKey, isPasteKey, type KeyInput } from "../overlay/keys/overlayKeyHandler";

type ToolbarKey = Pick<KeyInput, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

export function toolbarKeyAction(e: ToolbarKey): "copyShortcut" | "paste" | null {
  const letter = /^Key([A-Z])$/.exec(e.code ?? "")?.[1];
  const key = { ...e, key: letter ? letter.toLowerCase() : e.key };
  if (isCopyKey(key)) return "copyShortcut";
  if (isPasteKey(key)) return "paste";
  return null;
}
