// The copy and paste keys, the same on every page that answers them (the overlay, the toolbar).

export interface ClipboardKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** Ctrl (or Meta) with C, without Shift. */
export function isCopyKey(e: Pick<ClipboardKey, "key" | "ctrlKey" | "metaKey" | "shiftKey">): boolean {
  return (e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === "c";
}

/** Ctrl (or Meta) with V, without Shift or Alt. */
export function isPasteKey(e: ClipboardKey): boolean {
  return (e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "v";
}
