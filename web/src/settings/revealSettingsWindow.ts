import { invoke } from "../bridge";

const TRIES = 3;
const BACKOFF_MS = 40;

/**
 * Asks the native side to show the settings window, up to three times, waiting 40 ms times the
 * try's number after a failed try. Never throws.
 */
export async function revealSettingsWindow(): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    try {
      await invoke("reveal_settings_window");
      return;
    } catch (error) {
      if (attempt >= TRIES) {
        console.error("Failed to reveal settings window:", error);
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, BACKOFF_MS * attempt));
    }
  }
}
