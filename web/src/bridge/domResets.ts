// The DOM side of view resets (see viewport.ts): an element that was hidden, removed, moved or
// restyled may leave its old pixels on a transparent window without compositing, and so may the
// last frame of a transition or animation (a fade, a hover or glow that ended). Each such change
// asks for one reset. Changes of `trailing(node)` elements (a cursor image that follows the
// pointer) ask only once they have been still for `quietMs`: a whole-view repaint per pointer
// move would hold the ink back behind it, so the picture's old places go when the pointer rests.
import { requestViewReset } from "./viewport";

export interface DomResetOptions {
  trailing?: (node: Node) => boolean;
  quietMs?: number;
}

export function resetViewOnDomChanges(root: Node, options: DomResetOptions = {}): () => void {
  const { trailing = () => false, quietMs = 120 } = options;
  const request = () => requestViewReset();
  let quiet: ReturnType<typeof setTimeout> | undefined;
  const observer = new MutationObserver((records) => {
    if (records.some((record) => !trailing(record.target))) {
      request();
      return;
    }
    clearTimeout(quiet);
    quiet = setTimeout(request, quietMs);
  });
  observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
  const ends = ["transitionend", "transitioncancel", "animationend", "animationiteration"] as const;
  for (const name of ends) root.addEventListener(name, request);
  return () => {
    observer.disconnect();
    clearTimeout(quiet);
    for (const name of ends) root.removeEventListener(name, request);
  };
}
