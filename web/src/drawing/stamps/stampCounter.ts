// The stamp counter: one per overlay page, numbers and letters counted apart; clearing or resetting
// the canvas leaves it alone.

export type StampKind = "number" | "letter";

/** Bijective base 26: 1 → "A", 26 → "Z", 27 → "AA", 703 → "AAA". */
export function letterLabel(n: number): string {
  let value = Math.max(1, Math.floor(n));
  let out = "";
  while (value > 0) {
    const digit = (value - 1) % 26;
    out = String.fromCharCode(65 + digit) + out;
    value = Math.floor((value - 1) / 26);
  }
  return out;
}

export function stampLabel(kind: StampKind, n: number): string {
  return kind === "letter" ? letterLabel(n) : String(Math.max(1, Math.floor(n)));
}

export class StampCounter {
  kind: StampKind = "number";
  nextNumber = 1;
  nextLetter = 1;

  peek(): string {
    return stampLabel(this.kind, this.kind === "letter" ? this.nextLetter : this.nextNumber);
  }

  /** The label to place now; the current kind's counter moves on. */
  next(): string {
    const label = this.peek();
    if (this.kind === "letter") this.nextLetter++;
    else this.nextNumber++;
    return label;
  }

  toggleKind(): StampKind {
    this.kind = this.kind === "number" ? "letter" : "number";
    return this.kind;
  }

  /** Starts the current kind over; returns the label that comes next. */
  reset(): string {
    if (this.kind === "letter") this.nextLetter = 1;
    else this.nextNumber = 1;
    return this.peek();
  }
}
