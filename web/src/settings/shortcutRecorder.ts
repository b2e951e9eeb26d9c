export const SHORTCUT_KEYS = ["toggleDrawing", "clearDrawing", "togglePenetration", "screenshot", "pinFromClipboard"] as const;
export type ShortcutKey = (typeof SHORTCUT_KEYS)[number];
export type ShortcutTexts = Record<ShortcutKey, string>;

/** The configuration's own defaults. */
export const DEFAULT_SHORTCUTS: ShortcutTexts = {
  toggleDrawing: "Ctrl+Shift+A",
  clearDrawing: "Ctrl+Shift+C",
  togglePenetration: "Ctrl+Shift+X",
  screenshot: "Alt+S",
  pinFromClipboard: "Alt+D",
};

export const EMPTY_SHORTCUTS: ShortcutTexts = {
  toggleDrawing: "",
  clearDrawing: "",
  togglePenetration: "",
  screenshot: "",
  pinFromClipboard: "",
};

export function readShortcuts(value: unknown): ShortcutTexts {
  const source = (value ?? {}) as Record<string, unknown>;
  const out = { ...EMPTY_SHORTCUTS };
  for (const key of SHORTCUT_KEYS) if (typeof source[key] === "string") out[key] = source[key] as string;
  return out;
}

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export type Recorded =
  | { kind: "cancel" }
  | { kind: "clear" }
  | { kind: "pending"; text: string }
  | { kind: "ignore" }
  | { kind: "done"; text: string };

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "OS", "AltGraph", "Super", "Hyper"]);
const NAMED: Record<string, string> = {
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  " ": "Space",
  AudioVolumeUp: "VolumeUp",
  AudioVolumeDown: "VolumeDown",
  AudioVolumeMute: "VolumeMute",
};

/**
 * The key's name in a shortcut. Letters and digits come from the physical key, so Shift+1 is
 * "1" (not "!") and a non-Latin layout still records the Latin letter.
 */
function keyName(key: string, code: string): string {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  if (Object.hasOwn(NAMED, key)) return NAMED[key];
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

/** What one key press does to the row being recorded. */
export function recordKey(press: KeyPress): Recorded {
  const mods = [
    press.ctrlKey && "Ctrl",
    press.altKey && "Alt",
    press.shiftKey && "Shift",
    press.metaKey && "Super",
  ].filter((m): m is string => Boolean(m));
  if (mods.length === 0 && press.key === "Escape") return { kind: "cancel" };
  if (mods.length === 0 && (press.key === "Backspace" || press.key === "Delete")) return { kind: "clear" };
  if (MODIFIER_KEYS.has(press.key)) return { kind: "pending", text: mods.length ? `${mods.join("+")}+...` : "" };
  if (press.key === "Dead" || press.key === "Unidentified" || press.key === "Process") return { kind: "ignore" };
  const name = keyName(press.key, press.code);
  const functionKey = /^F\d{1,2}$/.test(name);
  if (!functionKey && mods.length === 0) return { kind: "ignore" };
  return { kind: "done", text: [...mods, name].join("+") };
}

/** A key text split for key caps: alternatives at "/", keys at "+", one cap per arrow character. */
export function splitKeyCaps(text: string): string[][] {
  return text
    .split("/")
    .map((alternative) => alternative.trim())
    .filter((alternative) => alternative !== "")
    .map((alternative) =>
      alternative
        .split("+")
        .map((key) => key.trim())
        .filter((key) => key !== "")
        .flatMap((key) => (/^[↑↓←→]+$/.test(key) ? [...key] : [key])),
    );
}
