// A tiny store: a snapshot that watchers read, replaced (and announced) only when a field changed.

export class Observable<T extends object> {
  private listeners = new Set<() => void>();

  constructor(private value: T) {}

  get(): T {
    return this.value;
  }

  set(next: T): void {
    const prev = this.value as Record<string, unknown>;
    const changed = Object.keys(next).some((k) => !Object.is(prev[k], (next as Record<string, unknown>)[k]));
    if (!changed) return;
    this.value = next;
    for (const listener of [...this.listeners]) listener();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}
