/** The toolbar window's view; an empty surface until the toolbar is built. */
export default function ToolbarWindow() {
  return <div data-view="toolbar" />;
}
