import { invoke } from "./core";
import { currentTransport, NO_IPC_ERROR, type Transport } from "./transport";
import { ignoreFailure } from "./failures";

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type EventCallback<T> = (event: BridgeEvent<T>) => void;

/** Removes the handler at once; the native listener is dropped in the background. */
export type UnlistenFn = () => void;

type Handlers = Map<string, Map<number, EventCallback<unknown>>>;

const registries = new WeakMap<Transport, Handlers>();

function handlersOf(transport: Transport): Handlers {
  let handlers = registries.get(transport);
  if (!handlers) {
    const table: Handlers = new Map();
    transport.onEvent((event, payload) => dispatch(table, event, payload));
    registries.set(transport, table);
    handlers = table;
  }
  return handlers;
}

function dispatch(handlers: Handlers, event: string, payload: unknown): void {
  const named = handlers.get(event);
  if (!named) return;
  // Copy first: a handler may unlisten itself or others while we iterate.
  for (const handler of [...named.values()]) {
    try {
      handler({ event, payload });
    } catch (error) {
      // One failing handler must not starve the others; the page's error hooks still see it.
      report(error);
    }
  }
}

function report(error: unknown): void {
  if (typeof globalThis.reportError === "function") globalThis.reportError(error);
  else
    setTimeout(() => {
      throw error;
    });
}

export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const transport = currentTransport();
  if (!transport) throw NO_IPC_ERROR;
  const eventId = await transport.call<number>("plugin:event|listen", {
    event,
    target: { kind: "Any" },
  });
  const handlers = handlersOf(transport);
  const named = handlers.get(event) ?? new Map<number, EventCallback<unknown>>();
  handlers.set(event, named);
  named.set(eventId, handler as EventCallback<unknown>);

  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    named.delete(eventId);
    if (named.size === 0 && handlers.get(event) === named) handlers.delete(event);
    // The handler is already gone locally, so a failed native unlisten only means the host
    // keeps sending events that nobody handles; it drops them all when the page goes away.
    void ignoreFailure(transport.call("plugin:event|unlisten", { event, eventId }));
  };
}

/** Like `listen`, but the handler runs for the first event only. */
export async function once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  let fired = false;
  let stop: UnlistenFn | null = null;
  const unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    stop?.();
    handler(e);
  });
  if (fired) unlisten();
  else stop = unlisten;
  return unlisten;
}

/** Sends an event to every window (this one included, if it listens). */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload === undefined ? null : payload });
}

/** Sends an event to the window with the given label only. */
export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit_to", {
    target: label,
    event,
    payload: payload === undefined ? null : payload,
  });
}
