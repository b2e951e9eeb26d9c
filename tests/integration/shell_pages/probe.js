// A minimal client of the page channel, written against the wire contract alone.
const ipc = window.__SCORVEL_IPC__;
let next = 1;
const waiting = new Map();
const handlers = new Map();

function receive(message) {
  if (message.kind === "reply") {
    const waiter = waiting.get(message.id);
    if (!waiter) return;
    waiting.delete(message.id);
    if (message.ok) waiter.resolve(message.value);
    else waiter.reject(message.error);
  } else if (message.kind === "event") {
    handlers.get(message.event)?.(message.payload);
  }
}

const queued = (ipc.pending ?? []).splice(0);
ipc.deliver = receive;
queued.forEach(receive);

export const label = ipc.label;

export function call(cmd, args = {}) {
  const id = next++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    ipc.postMessage(JSON.stringify({ id, cmd, args }));
  });
}

export function on(event, handler) {
  handlers.set(event, handler);
  return call("plugin:event|listen", { event, target: { kind: "Any" } });
}

// After the page has been painted (twice, so the compositor has the frame too).
export function painted() {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
}
