// Following another window from the overlay page: the toolbar's follow button starts a pick (the
// overlay lets the click through to the other program until the pick ends) or stops following;
// the native side's events say how it went, and each outcome is told to the user.
import { invoke, NATIVE_EVENTS } from "../bridge";
import { ignoreFailure } from "../page/failures";
import { t } from "../i18n";
import { nativeErrorText } from "../i18n/nativeTexts";

export const FOLLOW_EVENTS = [
  NATIVE_EVENTS.followLocked,
  NATIVE_EVENTS.followStopped,
  NATIVE_EVENTS.followLost,
  NATIVE_EVENTS.followCancelled,
  NATIVE_EVENTS.followError,
] as const;

export type FollowEvent = (typeof FOLLOW_EVENTS)[number];

function letClicksThrough(ignore: boolean): Promise<unknown> {
  return ignoreFailure(invoke("set_overlay_ignore_cursor_events", { ignore }));
}

/** The status text of each outcome; an error says what went wrong in its own words. */
const STATUS_KEYS: Record<Exclude<FollowEvent, "scorvel:follow-error">, string> = {
  "scorvel:follow-locked": "follow.locked",
  "scorvel:follow-stopped": "follow.stopped",
  "scorvel:follow-lost": "follow.lost",
  "scorvel:follow-cancelled": "follow.cancelled",
};

/** A native failure in the interface's language; none as the general one. */
function failureText(msg: unknown): string {
  if (typeof msg !== "string" || !msg) return t("follow.error");
  return nativeErrorText(msg);
}

function errorText(payload: unknown): string {
  return failureText(payload !== null && typeof payload === "object" ? (payload as { msg?: unknown }).msg : undefined);
}

export class FollowToggle {
  picking = false;
  following = false;

  /** `tell` shows a status text to the user. */
  constructor(private readonly tell: (text: string) => void = () => {}) {}

  async toggle(): Promise<void> {
    if (this.picking || this.following) {
      this.picking = false;
      this.following = false;
      await ignoreFailure(invoke("stop_follow"));
      return;
    }
    try {
      await invoke("begin_follow_pickup");
    } catch (error) {
      console.error("Failed to start window pickup:", error);
      this.tell(failureText(error));
      return;
    }
    this.picking = true;
    this.tell(t("follow.pickupHint"));
    await letClicksThrough(true);
  }

  /** Esc while picking: the pick ends. True when it was picking. */
  cancel(): boolean {
    if (!this.picking) return false;
    // Ended here and now: a follow click right after starts a new pick instead of stopping this one.
    this.picking = false;
    void ignoreFailure(invoke("cancel_pickup"));
    void letClicksThrough(false);
    return true;
  }

  event(name: FollowEvent, payload: unknown = null): void {
    switch (name) {
      case "scorvel:follow-locked":
        this.picking = false;
        this.following = true;
        break;
      case "scorvel:follow-stopped":
      case "scorvel:follow-lost":
        this.picking = false;
        this.following = false;
        break;
      case "scorvel:follow-cancelled":
      case "scorvel:follow-error":
        this.picking = false;
        break;
    }
    this.tell(name === "scorvel:follow-error" ? errorText(payload) : t(STATUS_KEYS[name]));
    void letClicksThrough(false);
  }
}
