/**
 * Wire contract between a page and the native host.
 *
 * Before any page script runs, the host injects
 *
 *     window.__SCORVEL_IPC__ = { label: "<window label>", postMessage(text) {...}, deliver: null, pending: [] }
 *
 * Page -> native: `postMessage(JSON.stringify({ id, cmd, args }))`
 *   - `id`   a number, unique per page load (counts up from 1);
 *   - `cmd`  the command name: the program's own commands by bare name, built-in ones as
 *            "plugin:<group>|<command>" (e.g. "plugin:window|set_position");
 *   - `args` a JSON object (`{}` when the command takes none).
 *
 * Native -> page: the host calls, in the page, one fixed function with the message's JSON text as
 * its argument (a value, never script text, so the engine compiles nothing per message):
 *
 *     const m = JSON.parse(message); ipc.deliver ? ipc.deliver(m) : (ipc.pending ??= []).push(m)
 *
 * where the message is a JSON object, one of
 *   { kind: "reply", id, ok: true, value }   the command's result (null when it returns nothing)
 *   { kind: "reply", id, ok: false, error }  the command's error (a string)
 *   { kind: "event", event: <name>, payload: <any JSON> }
 *   { kind: "dom", event: <name>, detail: <any JSON> }   a DOM CustomEvent for the page's window
 *
 * The host dispatches its DOM events on the window at once, unless keys were typed into the view
 * before them: then they come this way, with their `marks`, to keep their place behind those keys
 * and among the events.
 *
 * An event may also carry `marks`: the key marks (see isKeyMark) the host handed the page's view
 * before it, one behind each key typed until then. The view hands keys on one at a time while the
 * message comes at once, so the event waits until the page has seen that many marks: it then acts
 * after every key typed before it, as the user typed them (a word typed right before a shortcut
 * ends in the text box before the shortcut closes it). The marks are no key of the page's.
 *
 * Once the page has acted on every message it was sent that named marks (a reply too), it tells
 * the host with `marksActed(marks)`, the most any of them named: the host holds the pointer's
 * events made after such a message until then, so that a press never overtakes a message the
 * page still holds for its keys.
 *
 * The bridge sets `deliver` when it loads and first drains `pending` in order; messages
 * queued there before that are not lost. Replies may arrive in any order; the host answers each
 * id exactly once. An event goes to a page once per emission, and only while that page holds
 * at least one listener for its name (see "plugin:event|listen"); the bridge fans it out to
 * every local handler of that name.
 */

export type NativeMessage =
  | { kind: "reply"; id: number; ok: true; value: unknown; marks?: number }
  | { kind: "reply"; id: number; ok: false; error: unknown; marks?: number }
  | { kind: "event"; event: string; payload: unknown; marks?: number }
  | { kind: "dom"; event: string; detail: unknown; marks?: number };

/** The host's key mark: a key the page cannot name, held with Ctrl, Shift and Alt (no keyboard's). */
export function isKeyMark(e: KeyboardEvent): boolean {
  return e.key === "Unidentified" && e.ctrlKey && e.shiftKey && e.altKey;
}
/**
 * How long an event waits for marks that may never come (a page that missed one): beside other
 * builds the page took a key up to a second and more after the shortcut that followed it.
 */
export const KEY_MARK_WAIT_MS = 5000;

export interface ScorvelIpc {
  readonly label: string;
  postMessage(text: string): void;
  deliver: ((message: NativeMessage) => void) | null;
  pending?: NativeMessage[];
  /** Test hosts only: where images are served instead of the "tindrelo" scheme (see imageUrl). */
  imageBase?: string;
  /**
   * Asks the host for a fresh backing store of this window's view: the page made pixels
   * transparent again. Hosts whose views need none leave it out.
   */
  resetView?(): void;
  /** Tells the host the page acted on every message naming up to `marks` key marks. */
  marksActed?(marks: number): void;
  /**
   * The visible size of the page in CSS pixels, kept by the host when the view is taller than
   * the window (see viewport.ts); a "resize" event follows each change.
   */
  viewport?: { width: number; height: number };
}

declare global {
  interface Window {
    __SCORVEL_IPC__?: ScorvelIpc;
  }
}

export type EventSink = (event: string, payload: unknown) => void;

interface Waiter {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export const NO_IPC_ERROR = "Scorvel IPC bridge is not available";

export class Transport {
  private nextId = 1;
  private readonly waiting = new Map<number, Waiter>();
  private readonly sinks = new Set<EventSink>();
  private marksSeen = 0;
  /** Events waiting for their marks, in their order. */
  private readonly held: { marks: number; act: () => void }[] = [];
  private markWait: ReturnType<typeof setTimeout> | null = null;
  /** The most marks any message named, and the most the host was told the page acted on. */
  private marksOwed = 0;
  private marksReported = 0;

  constructor(readonly ipc: ScorvelIpc) {
    const queued = Array.isArray(ipc.pending) ? ipc.pending.splice(0) : [];
    ipc.deliver = (message) => this.receive(message);
    for (const message of queued) this.receive(message);
  }

  get label(): string {
    return this.ipc.label;
  }

  call<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.waiting.set(id, { resolve: resolve as (value: unknown) => void, reject });
      try {
        this.ipc.postMessage(JSON.stringify({ id, cmd, args }));
      } catch (error) {
        // Unserialisable arguments or a dead host: nothing will ever answer this id.
        this.waiting.delete(id);
        reject(error);
      }
    });
  }

  onEvent(sink: EventSink): void {
    this.sinks.add(sink);
  }

  private receive(message: NativeMessage): void {
    if (typeof message !== "object" || message === null) return;
    if (typeof message.marks === "number") this.marksOwed = Math.max(this.marksOwed, message.marks);
    try {
      this.take(message);
    } finally {
      this.reportActed();
    }
  }

  private take(message: NativeMessage): void {
    if (message.kind === "reply") {
      const waiter = this.waiting.get(message.id);
      if (!waiter) return;
      this.waiting.delete(message.id);
      if (message.ok === true) waiter.resolve(message.value);
      else waiter.reject(message.error);
    } else if (message.kind === "event" && typeof message.event === "string") {
      const { event, payload } = message;
      this.afterMarks(message.marks, () => this.emit(event, payload));
    } else if (message.kind === "dom" && typeof message.event === "string") {
      const { event, detail } = message;
      this.afterMarks(message.marks, () => window.dispatchEvent(new CustomEvent(event, { detail })));
    }
  }

  /** Acts now, or once the page has seen `marks` key marks and whatever waits before it has acted. */
  private afterMarks(marks: unknown, act: () => void): void {
    const wanted = typeof marks === "number" ? marks : 0;
    if (this.held.length === 0 && wanted <= this.marksSeen) {
      act();
      return;
    }
    this.held.push({ marks: wanted, act });
    this.markWait ??= setTimeout(() => this.markWaitOver(), KEY_MARK_WAIT_MS);
  }

  private emit(event: string, payload: unknown): void {
    for (const sink of this.sinks) sink(event, payload);
  }

  /** A key mark came (the page's keys never see one). */
  keyMark(e: KeyboardEvent): void {
    e.stopImmediatePropagation();
    e.preventDefault();
    if (e.type !== "keydown") return;
    this.marksSeen++;
    // After this key's turn: the keys before it have done what they do, text typed included.
    setTimeout(() => this.release(), 0);
  }

  private release(): void {
    while (this.held.length > 0 && this.held[0].marks <= this.marksSeen) {
      this.held.shift()!.act();
    }
    if (this.held.length === 0 && this.markWait !== null) {
      clearTimeout(this.markWait);
      this.markWait = null;
    }
    this.reportActed();
  }

  // Never beyond the marks seen: a message naming more would still wait for them.
  private reportActed(): void {
    const acted = Math.min(this.marksOwed, this.marksSeen);
    if (this.held.length > 0 || acted <= this.marksReported) return;
    this.marksReported = acted;
    try {
      this.ipc.marksActed?.(acted);
    } catch {
      // A host going away: its pointer waits no more.
    }
  }

  // A mark that never came (handed to the page before this one, say): the page counts from there.
  private markWaitOver(): void {
    this.markWait = null;
    for (const h of this.held) this.marksSeen = Math.max(this.marksSeen, h.marks);
    this.release();
  }
}

let current: Transport | null = null;

/** The transport for the host object currently injected, installed on first use. */
export function currentTransport(): Transport | null {
  const ipc = typeof window === "undefined" ? undefined : window.__SCORVEL_IPC__;
  if (!ipc) return null;
  if (current?.ipc !== ipc) current = new Transport(ipc);
  return current;
}

/** Label of the window this page runs in ("" outside the host). */
export function currentLabel(): string {
  return currentTransport()?.label ?? "";
}

// Take over `deliver` as soon as the bridge loads, so queued host messages are drained early; the
// key marks are caught on the window, before every handler of the page's own.
currentTransport();
if (typeof window !== "undefined") {
  const onKey = (e: KeyboardEvent) => {
    if (isKeyMark(e)) (currentTransport() ?? current)?.keyMark(e);
  };
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("keyup", onKey, true);
}
