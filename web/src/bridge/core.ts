import { currentTransport, NO_IPC_ERROR } from "./transport";

/**
 * Calls a native command. Resolves with its result; rejects with the error value the native
 * side sent (a string for command errors).
 */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const transport = currentTransport();
  if (!transport) return Promise.reject(NO_IPC_ERROR);
  return transport.call<T>(cmd, args);
}
