/** What a key does on a pin page. */
export type PinCommand = "close" | "copy" | "save" | "reset" | "lock" | "glow" | "zoomIn" | "zoomOut";

export interface PinKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  repeat: boolean;
}

/** Ctrl or Command counts as the modifier; letters match in either case. */
export function pinKeyCommand(event: PinKey): PinCommand | null {
  const key = event.key.toLowerCase();
  const modifier = event.ctrlKey || event.metaKey;
  if (key === "escape") return "close";
  if (modifier) return key === "c" ? "copy" : key === "s" ? "save" : key === "0" ? "reset" : null;
  if (key === "l") return "lock";
  if (key === "g") return "glow";
  if (key === "+" || key === "=") return "zoomIn";
  if (key === "-" || key === "_") return "zoomOut";
  return null;
}

/** Commands a held key repeats; the others run once per press. */
export function repeats(command: PinCommand): boolean {
  return command === "copy" || command === "zoomIn" || command === "zoomOut";
}
