import { invoke, listen, NATIVE_EVENTS } from "../bridge";
import { answerOr } from "../page/failures";

export type UpdateStatus = "idle" | "checking" | "available" | "up-to-date" | "downloading" | "installing" | "error" | "unavailable";

/** The native check's answer in a build whose update endpoint was never configured. */
const UPDATES_UNAVAILABLE = "Updates are not available for this build";

export type DownloadEvent = { event: "Started"; data: { contentLength?: number | null } } | { event: "Progress"; data: { chunkLength: number } } | { event: "Finished" };

export interface UpdateHandle {
  version: string;
  download(onEvent: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
}

/** What the page uses of the native updater and process facilities. */
export interface UpdaterFacility {
  isPortable(): Promise<boolean>;
  check(): Promise<UpdateHandle | null>;
  restart(): Promise<void>;
}

export const PENDING_VERSION_KEY = "tindrelo:pending-update-version";
export const INSTALL_PAUSE_MS = 1500;
export const UP_TO_DATE_MS = 3000;

const nativeUpdater: UpdaterFacility = {
  isPortable: () => invoke<boolean>("is_portable"),
  async check() {
    const found = await invoke<{ version: string } | null>("plugin:updater|check");
    if (!found) return null;
    return {
      version: found.version,
      async download(onEvent) {
        const stop = await listen<DownloadEvent>(NATIVE_EVENTS.updaterDownloadProgress, (event) => onEvent(event.payload));
        try {
          await invoke("plugin:updater|download");
        } finally {
          stop();
        }
      },
      install: () => invoke<void>("plugin:updater|install"),
    };
  },
  restart: () => invoke<void>("plugin:process|restart"),
};

export interface UpdaterSnapshot {
  status: UpdateStatus;
  newVersion: string;
  progress: number;
  errorMessage: string;
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The update state machine, shared by every user on the page. */
export class Updater {
  private state: UpdaterSnapshot = { status: "idle", newVersion: "", progress: 0, errorMessage: "" };
  private pending: UpdateHandle | null = null;
  private portable: boolean | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly facility: UpdaterFacility = nativeUpdater,
    private readonly storage: () => Storage | null = () => (typeof localStorage === "undefined" ? null : localStorage),
  ) {}

  get snapshot(): UpdaterSnapshot {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(change: Partial<UpdaterSnapshot>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  /** Updates are possible only when the program says it is not portable; an unknown answer is asked again. */
  async updatesPossible(): Promise<boolean> {
    if (this.portable === null) {
      const portable = await answerOr(this.facility.isPortable(), undefined);
      if (portable === undefined) return false;
      this.portable = Boolean(portable);
    }
    return !this.portable;
  }

  async checkForUpdate(silent = false): Promise<void> {
    const busy = ["checking", "downloading", "installing", "unavailable"].includes(this.state.status);
    if (busy || !(await this.updatesPossible())) return;
    if (["checking", "downloading", "installing"].includes(this.state.status)) return;
    this.set({ status: "checking", errorMessage: "" });
    try {
      const update = await this.facility.check();
      if (update) {
        this.pending = update;
        this.set({ status: "available", newVersion: update.version });
        return;
      }
      this.pending = null;
      this.set({ status: "up-to-date" });
      if (!silent) {
        setTimeout(() => {
          if (this.state.status === "up-to-date") this.set({ status: "idle" });
        }, UP_TO_DATE_MS);
      }
    } catch (error) {
      // Such a build never gets updates: it says so instead of offering a check that cannot work.
      if (message(error) === UPDATES_UNAVAILABLE) this.set({ status: "unavailable" });
      else if (silent) this.set({ status: "idle" });
      else this.set({ status: "error", errorMessage: message(error) });
    }
  }

  async downloadAndInstall(): Promise<void> {
    const update = this.pending;
    if (!update || this.state.status === "downloading" || this.state.status === "installing") return;
    if (!(await this.updatesPossible())) return;
    this.set({ status: "downloading", progress: 0 });
    try {
      let total: number | null = null;
      let received = 0;
      await update.download((event) => {
        if (event.event === "Started") {
          total = typeof event.data.contentLength === "number" && event.data.contentLength > 0 ? event.data.contentLength : null;
        } else if (event.event === "Progress") {
          received += event.data.chunkLength;
          if (total) this.set({ progress: Math.min(100, Math.round((received / total) * 100)) });
        }
      });
      this.set({ progress: 100, status: "installing" });
      try {
        this.storage()?.setItem(PENDING_VERSION_KEY, update.version);
      } catch {
        // the note after the restart is a nicety
      }
      await new Promise((resolve) => setTimeout(resolve, INSTALL_PAUSE_MS));
      await update.install();
      await this.facility.restart();
    } catch (error) {
      this.set({ status: "error", errorMessage: message(error) });
    }
  }

  /** The version just installed, once: the stored one when it is the running one. The key goes either way. */
  takePendingVersion(running: string): string | null {
    try {
      const storage = this.storage();
      const stored = storage?.getItem(PENDING_VERSION_KEY) ?? null;
      if (stored === null) return null;
      storage?.removeItem(PENDING_VERSION_KEY);
      return stored === running ? stored : null;
    } catch {
      return null;
    }
  }
}
