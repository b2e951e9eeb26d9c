// Every event the native side and the pages exchange, by name. The toolbar and overlay pages'
// own messages to each other stand in toolbar/overlayBridge.ts.

/** Events the native side sends the pages. */
export const NATIVE_EVENTS = {
  configChanged: "config-changed",
  overlayModeChanged: "overlay-mode-changed",
  overlayGeometryChanged: "overlay-geometry-changed",
  /** native → pages: the overlay moved on the screen; {dx, dy} moves the drawing back into its place. */
  overlayOriginMoved: "overlay-origin-moved",
  clearDrawing: "clear-drawing",
  toolbarWindowPositioned: "toolbar-window-positioned",
  capturePrepare: "capture-prepare",
  captureStarted: "capture-started",
  captureEnded: "capture-ended",
  /** native → overlay: between captures the layer waits unseen; {generation} of the next capture. */
  captureStandby: "capture-standby",
  /** native → overlay: the layer no longer waits (the overlay is about to show for drawing). */
  captureStandbyEnded: "capture-standby-ended",
  capturePreviewReady: "capture-preview-ready",
  captureBufferReady: "capture-buffer-ready",
  capturePinRequest: "capture-pin-request",
  pinImage: "pin-image",
  switchTab: "switch-tab",
  updaterDownloadProgress: "updater-download-progress",
  /** native → every page: a snapshot was saved (the list changed). */
  snapshotsChanged: "scorvel:snapshots-changed",
  /** native → overlay: the program quits; keep the drawing, then answer with `drawingKept`. */
  quitting: "scorvel:quitting",
  followLocked: "scorvel:follow-locked",
  followStopped: "scorvel:follow-stopped",
  followLost: "scorvel:follow-lost",
  followCancelled: "scorvel:follow-cancelled",
  followError: "scorvel:follow-error",
} as const;

/**
 * DOM events the native side dispatches by script on a page's window, for a page that must react
 * at once or whose event could not be sent. The two spellings are the native side's own.
 */
export const NATIVE_DOM_EVENTS = {
  capturePrepare: "tindrela-capture-prepare",
  captureStarted: "tindrela-capture-started",
  captureBufferReady: "tindrela-capture-buffer-ready",
  capturePin: "tindrelo-capture-pin",
  pinRetry: "tindrelo-pin-retry",
} as const;

/** Events a page sends to the native side or to every other page. */
export const PAGE_EVENTS = {
  /** overlay → native: send "overlay-mode-changed" again (the page may have missed it). */
  overlayModeRequest: "overlay-mode-request",
  /** overlay → native: the page listens for the capture layer's wait; its layer may wait from now on. */
  captureStandbyRequest: "capture-standby-request",
  /** settings → every page: {data, id} of a snapshot to restore. */
  restoreSnapshot: "scorvel:restore-snapshot",
  /** overlay → native: the drawing is kept (or there was none): the quit goes on. */
  drawingKept: "scorvel:drawing-kept",
  /** overlay → native: a step of keeping the drawing at quit is done (a large one outlasts the quit's limit). */
  keepingDrawing: "scorvel:keeping-drawing",
  /** settings → native: the shortcut recorder listens (global shortcuts pause). */
  shortcutRecorderListening: "shortcut-recorder-listening",
} as const;
