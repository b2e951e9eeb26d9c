// Snapshots of what a clear, a leave, a restore or a deleted page takes away. The change shows
// first: the drawing's text and thumbnail are made from the records it kept once the view has
// shown it, as they are when it was taken. Pending snapshots are written in the order they were
// taken, and at once when they must not wait (a quit, the page going, input that may edit the
// records once they are back in use).
import type { DrawingAction } from "../drawing";

export interface PendingSnapshot {
  /** The records as they were taken; nothing edits them while they wait. */
  readonly records: readonly DrawingAction[];
  readonly autosave: boolean;
  /** The snapshot being restored, which the store must not prune to make room for this one. */
  readonly keep?: number;
  /** A drawing whose text is this one is not kept (a restored snapshot left unchanged). */
  readonly unless?: string | null;
  /** Hears each long step done (the drawing's text, its thumbnail). */
  readonly step?: () => void;
}

interface Waiting extends PendingSnapshot {
  resolve(written: Promise<void>): void;
}

export class KeptSnapshots {
  private pending: Waiting[] = [];
  /** The records are back in the drawing: the pending snapshots are written before they can be edited. */
  private due = false;

  /**
   * `write` makes the snapshot's text and thumbnail at once and resolves when it is written;
   * `later` runs the pending ones once the change has shown.
   */
  constructor(
    private readonly write: (snapshot: PendingSnapshot) => Promise<void>,
    private readonly later: (run: () => void) => void,
  ) {}

  /**
   * Takes `snapshot`; resolves once it is written (or found not worth keeping). The wait begins
   * once the caller's handler has run: the change it makes next (a clear) asks for the renewal
   * the snapshot must not hold back.
   */
  keep(snapshot: PendingSnapshot): Promise<void> {
    return new Promise((resolve) => {
      this.pending.push({ ...snapshot, resolve });
      if (this.pending.length === 1) queueMicrotask(() => this.later(() => void this.flush()));
    });
  }

  /** Whether a pending snapshot holds `action`. */
  holds(action: DrawingAction): boolean {
    return this.pending.some((p) => p.records.includes(action));
  }

  /**
   * A pending snapshot's records are back in the drawing (an undo of the clear that took them):
   * it is written once `afterFrame` runs (the frame that shows them painted first), or by
   * `flushIfDue` when input that could edit them comes sooner.
   */
  flushSoon(afterFrame: (run: () => void) => void): void {
    if (this.due || this.pending.length === 0) return;
    this.due = true;
    afterFrame(() => void this.flushIfDue());
  }

  /** Writes the pending snapshots now when `flushSoon` asked for them. */
  flushIfDue(): Promise<void> {
    return this.due ? this.flush() : Promise.resolve();
  }

  /** Makes every pending snapshot now, in order; resolves once all are written. */
  flush(): Promise<void> {
    this.due = false;
    const waiting = this.pending;
    this.pending = [];
    const written: Promise<void>[] = [];
    for (const snapshot of waiting) {
      let sent: Promise<void>;
      try {
        sent = this.write(snapshot);
      } catch (error) {
        sent = Promise.reject(error);
      }
      const kept = sent.catch((error) => console.error("Failed to keep a snapshot:", error));
      snapshot.resolve(kept);
      written.push(kept);
    }
    return Promise.all(written).then(() => undefined);
  }
}
