/**
 * One toast at a time: showing replaces the current one and restarts its time; when the time is
 * up the toast goes. `onChange` hears every change, with null once the toast is gone.
 */
export class ToastTimer<T> {
  private value: T | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly onChange: (value: T | null) => void) {}

  get current(): T | null {
    return this.value;
  }

  show(value: T, ms: number): void {
    this.stopTimer();
    this.value = value;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.value = null;
      this.onChange(null);
    }, ms);
    this.onChange(value);
  }

  /** Takes the toast away now. */
  dismiss(): void {
    this.stopTimer();
    if (this.value === null) return;
    this.value = null;
    this.onChange(null);
  }

  /** Stops the timer without a word: the page is going away. */
  dispose(): void {
    this.stopTimer();
  }

  private stopTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
