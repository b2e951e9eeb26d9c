export { invoke } from "./core";
export { listen, once, emit, emitTo } from "./event";
export type { BridgeEvent, EventCallback, UnlistenFn } from "./event";
export {
  getCurrentWindow,
  AppWindow,
  PhysicalPosition,
  LogicalPosition,
  PhysicalSize,
  LogicalSize,
} from "./window";
export type { Position, Size, ScaleChange } from "./window";
export { getVersion } from "./app";
export { imageUrl } from "./image";
export { afterViewRenewal, requestViewReset, viewKeepsOldPixels, viewportSize, viewRenewing } from "./viewport";
export { resetViewOnDomChanges } from "./domResets";
export type { ViewportSize } from "./viewport";
export type { NativeMessage, ScorvelIpc } from "./transport";
export { NATIVE_DOM_EVENTS, NATIVE_EVENTS, PAGE_EVENTS } from "./eventNames";
