// Following another window from the overlay page: the toolbar's follow button starts a pick (the
// overlay lets the click through to the other program until the pick ends) or stops following;
// the native side's events say how it went.
import { invoke } from "../bridge";

export const FOLLOW_EVENTS = [
  "scorvel:follow-locked",
  "scorvel:follow-stopped",
  "scorvel:follow-lost",
  "scorvel:follow-cancelled",
  "scorvel:follow-error",
] as const;

export type FollowEvent = (typeof FOLLOW_EVENTS)[number];

const quiet = (work: Promise<unknown>) => work.catch(() => {});

function letClicksThrough(ignore: boolean): Promise<unknown> {
  return quiet(invoke("set_overlay_ignore_cursor_events", { ignore }));
}

export class FollowToggle {
  picking = false;
  following = false;

  async toggle(): Promise<void> {
    if (this.picking || this.following) {
      this.picking = false;
      this.following = false;
      await quiet(invoke("stop_follow"));
      return;
    }
    try {
      await invoke("begin_follow_pickup");
    } catch (error) {
      console.error("Failed to start window pickup:", error);
      return;
    }
    this.picking = true;
    await letClicksThrough(true);
  }

  /** Esc while picking: the pick ends. True when it was picking. */
  cancel(): boolean {
    if (!this.picking) return false;
    void quiet(invoke("cancel_pickup"));
    return true;
  }

  event(name: FollowEvent): void {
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
    void letClicksThrough(false);
  }
}
