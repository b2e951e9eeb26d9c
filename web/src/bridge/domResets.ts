// The DOM side of view resets (see viewport.ts): an element that was hidden, removed, moved or
// restyled may leave its old pixels on a transparent window without compositing, and so may the
// last frame of a transition or animation (a fade, a hover or glow that ended). Each such change
// asks for one reset; `deferred(node)` names changes whose reset a later one will bring (the
// custom cursor moving during a stroke, whose end repaints the view anyway).
import { requestViewReset } from "./viewport";

export function resetViewOnDomChanges(root: Node, deferred: (node: Node) => boolean = () => false): () => void {
  const request = () => requestViewReset();
  const observer = new MutationObserver((records) => {
    if (records.some((record) => !deferred(record.target))) request();
  });
  observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
  const ends = ["transitionend", "transitioncancel", "animationend", "animationiteration"] as const;
  for (const name of ends) root.addEventListener(name, request);
  return () => {
    observer.disconnect();
    for (const name of ends) root.removeEventListener(name, request);
  };
}
