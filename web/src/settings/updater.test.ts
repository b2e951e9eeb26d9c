import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { INSTALL_PAUSE_MS, PENDING_VERSION_KEY, UP_TO_DATE_MS, Updater, type DownloadEvent, type UpdaterFacility } from "./updater";

function facility(overrides: Partial<UpdaterFacility> = {}): UpdaterFacility & { checks: number; restarts: number } {
  const made = {
    checks: 0,
    restarts: 0,
    isPortable: async () => false,
    check: async () => {
      made.checks++;
      return null;
    },
    restart: async () => {
      made.restarts++;
    },
    ...overrides,
  };
  return made;
}

function update(events: DownloadEvent[], seen: number[], updater: () => Updater) {
  return {
    version: "1.3.0",
    async download(onEvent: (event: DownloadEvent) => void) {
      for (const event of events) {
        onEvent(event);
        seen.push(updater().snapshot.progress);
      }
    },
    install: async () => {},
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("checking", () => {
  it("never checks in a portable copy", async () => {
    const native = facility({ isPortable: async () => true });
    const updater = new Updater(native);
    await updater.checkForUpdate(false);
    await updater.checkForUpdate(true);
    expect(native.checks).toBe(0);
    expect(updater.snapshot.status).toBe("idle");
  });

  it("a visible check that finds nothing says up to date, then goes back to idle", async () => {
    const updater = new Updater(facility());
    await updater.checkForUpdate(false);
    expect(updater.snapshot.status).toBe("up-to-date");
    vi.advanceTimersByTime(UP_TO_DATE_MS);
    expect(updater.snapshot.status).toBe("idle");
  });

  it("a failed silent check leaves idle; a failed visible one shows its error, not up to date", async () => {
    const failing = facility({
      check: async () => {
        throw new Error("certificate rejected");
      },
    });
    const updater = new Updater(failing);
    await updater.checkForUpdate(true);
    expect(updater.snapshot.status).toBe("idle");
    await updater.checkForUpdate(false);
    expect(updater.snapshot).toMatchObject({ status: "error", errorMessage: "certificate rejected" });
  });

  it.each([true, false])("a build without an update endpoint says so and stops offering checks (silent %s)", async (silent) => {
    const native = facility({
      check: async () => {
        native.checks++;
        throw "Updates are not available for this build";
      },
    });
    const updater = new Updater(native);
    await updater.checkForUpdate(silent);
    expect(updater.snapshot.status).toBe("unavailable");
    await updater.checkForUpdate(false);
    expect([updater.snapshot.status, native.checks]).toEqual(["unavailable", 1]);
  });

  it("a check while one runs does nothing", async () => {
    let release!: () => void;
    const native = facility({
      check: () => {
        native.checks++;
        return new Promise((resolve) => (release = () => resolve(null)));
      },
    });
    const updater = new Updater(native);
    const first = updater.checkForUpdate(false);
    await vi.waitFor(() => expect(updater.snapshot.status).toBe("checking"));
    await updater.checkForUpdate(false);
    release();
    await first;
    expect(native.checks).toBe(1);
  });
});

describe("downloading and installing", () => {
  it("without a total the bar holds until it is full; with one it never passes 100", async () => {
    for (const [events, expected] of [
      [
        [{ event: "Started", data: { contentLength: null } }, { event: "Progress", data: { chunkLength: 500 } }, { event: "Progress", data: { chunkLength: 500 } }],
        [0, 0, 0],
      ],
      [
        [{ event: "Started", data: { contentLength: 1000 } }, { event: "Progress", data: { chunkLength: 400 } }, { event: "Progress", data: { chunkLength: 900 } }],
        [0, 40, 100],
      ],
    ] as [DownloadEvent[], number[]][]) {
      const seen: number[] = [];
      let updater!: Updater;
      const native = facility({ check: async () => update(events, seen, () => updater) });
      updater = new Updater(native);
      await updater.checkForUpdate(false);
      const done = updater.downloadAndInstall();
      await vi.advanceTimersByTimeAsync(INSTALL_PAUSE_MS);
      await done;
      expect(seen).toEqual(expected);
      expect(updater.snapshot).toMatchObject({ status: "installing", progress: 100 });
      expect(native.restarts).toBe(1);
      expect(localStorage.getItem(PENDING_VERSION_KEY)).toBe("1.3.0");
    }
  });

  it("a failed install shows its error", async () => {
    const native = facility({
      check: async () => ({
        version: "1.3.0",
        download: async () => {},
        install: async () => {
          throw "signature does not match";
        },
      }),
    });
    const updater = new Updater(native);
    await updater.checkForUpdate(false);
    const done = updater.downloadAndInstall();
    await vi.advanceTimersByTimeAsync(INSTALL_PAUSE_MS);
    await done;
    expect(updater.snapshot).toMatchObject({ status: "error", errorMessage: "signature does not match" });
    expect(native.restarts).toBe(0);
  });
});

describe("the pending version", () => {
  it("is shown once, and only when it is the running version", () => {
    const updater = new Updater(facility());
    localStorage.setItem(PENDING_VERSION_KEY, "1.3.0");
    expect(updater.takePendingVersion("1.3.0")).toBe("1.3.0");
    expect(updater.takePendingVersion("1.3.0")).toBeNull();
    localStorage.setItem(PENDING_VERSION_KEY, "1.3.0");
    expect(updater.takePendingVersion("1.2.11")).toBeNull();
    expect(localStorage.getItem(PENDING_VERSION_KEY)).toBeNull();
  });
});
