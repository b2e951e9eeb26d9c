/** A pin window's view; an empty surface until pinned images are built. */
export default function PinWindow() {
  return <div data-view="pin" />;
}
