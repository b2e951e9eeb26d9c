import type { NativeMessage, ScorvelIpc } from "./transport";

/**
 * A stand-in for the native host, for tests: installs `window.__SCORVEL_IPC__`, answers commands
 * from a handler table and keeps the event listeners of this one page in memory.
 */

export type MockHandler = (args: Record<string, unknown>) => unknown;

export interface MockBridgeOptions {
  /** Window label the page sees (default "overlay"). */
  label?: string;
  /** Command handlers, sync or async; they override the built-in event commands. */
  handlers?: Record<string, MockHandler>;
  /** Base the page's image addresses use in place of the "tindrelo" scheme (a test server's). */
  imageBase?: string;
}

export interface MockCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface MockBridge {
  readonly label: string;
  /** Every command the page sent, in order. */
  readonly calls: MockCall[];
  callsOf(cmd: string): MockCall[];
  handle(cmd: string, handler: MockHandler): void;
  /** Listener ids the page holds for an event name. */
  listenerIds(event: string): number[];
  /** Sends an event as the host would; returns whether the page listened for it. */
  emitFromNative(event: string, payload?: unknown): boolean;
  /** How many fresh backing stores the page asked for (requestViewReset). */
  viewResets(): number;
  /** Resolves once every command sent so far has been answered. */
  settle(): Promise<void>;
  uninstall(): void;
}

function errorText(error: unknown): unknown {
  if (error instanceof Error) return error.message;
  return error;
}

// Replies cross the wire as JSON, so tests see what a page would get from the host.
function overWire(value: unknown): unknown {
  return value === undefined ? null : JSON.parse(JSON.stringify(value));
}

export function installMockBridge(options: MockBridgeOptions = {}): MockBridge {
  const label = options.label ?? "overlay";
  const calls: MockCall[] = [];
  const listeners = new Map<number, string>();
  const inFlight = new Set<Promise<void>>();
  let nextListenerId = 1;
  let viewResets = 0;

  const ipc: ScorvelIpc = {
    label,
    deliver: null,
    pending: [],
    ...(options.imageBase === undefined ? {} : { imageBase: options.imageBase }),
    resetView() {
      viewResets++;
    },
    postMessage(text: string) {
      const { id, cmd, args } = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
      calls.push({ cmd, args });
      const answered = Promise.resolve()
        .then(() => {
          const handler = handlers[cmd];
          if (!handler) throw `Command ${cmd} not found`;
          return handler(args);
        })
        .then(
          (value): NativeMessage => ({ kind: "reply", id, ok: true, value: overWire(value) }),
          (error): NativeMessage => ({ kind: "reply", id, ok: false, error: overWire(errorText(error)) }),
        )
        // A handler result that JSON cannot carry fails the call, as it would on the host.
        .catch((error): NativeMessage => ({ kind: "reply", id, ok: false, error: String(error) }))
        .then(send)
        .finally(() => inFlight.delete(answered));
      inFlight.add(answered);
    },
  };

  // The same rule the host's delivery script follows.
  function send(message: NativeMessage): void {
    if (ipc.deliver) ipc.deliver(message);
    else (ipc.pending ??= []).push(message);
  }

  function deliverEvent(event: string, payload: unknown): boolean {
    if (![...listeners.values()].includes(event)) return false;
    send({ kind: "event", event, payload: overWire(payload) });
    return true;
  }

  const handlers: Record<string, MockHandler> = {
    "plugin:event|listen": (args) => {
      const id = nextListenerId++;
      listeners.set(id, String(args.event));
      return id;
    },
    "plugin:event|unlisten": (args) => {
      listeners.delete(Number(args.eventId));
      return null;
    },
    "plugin:event|emit": (args) => {
      deliverEvent(String(args.event), args.payload);
      return null;
    },
    "plugin:event|emit_to": (args) => {
      if (args.target === label) deliverEvent(String(args.event), args.payload);
      return null;
    },
    ...options.handlers,
  };

  window.__SCORVEL_IPC__ = ipc;

  return {
    label,
    calls,
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    handle(cmd, handler) {
      handlers[cmd] = handler;
    },
    listenerIds: (event) => [...listeners].filter(([, name]) => name === event).map(([id]) => id),
    emitFromNative: (event, payload) => deliverEvent(event, payload === undefined ? null : payload),
    viewResets: () => viewResets,
    async settle() {
      while (inFlight.size > 0) await Promise.allSettled([...inFlight]);
    },
    uninstall() {
      if (window.__SCORVEL_IPC__ === ipc) delete window.__SCORVEL_IPC__;
    },
  };
}
