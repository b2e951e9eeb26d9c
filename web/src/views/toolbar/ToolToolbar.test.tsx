import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_TEXT_OUTLINE } from "../../drawing/tables/textOutline";
import type { ToolbarViewState } from "../../toolbar/toolbarView";
import ToolToolbar from "./ToolToolbar";

const STATE: ToolbarViewState = {
  currentTool: "pen",
  currentColor: "#FFCC02",
  lineWidth: 3.25,
  textOutline: DEFAULT_TEXT_OUTLINE,
  whiteboardMode: false,
  penetrationMode: false,
  canUndo: true,
  canRedo: true,
  canClear: true,
  clearShortcut: "Ctrl+Shift+C",
  pinned: false,
  expanded: false,
};

let root: HTMLElement;
afterEach(() => {
  act(() => render(null, root));
  root.remove();
});

function mount(state: Partial<ToolbarViewState> = {}): HTMLElement {
  root = document.createElement("div");
  document.body.append(root);
  const none = () => {};
  act(() =>
    render(
      <ToolToolbar state={{ ...STATE, ...state }} onAction={none} onToggleClickThrough={none} onToggleExpanded={none} onGripDown={none} surfaceRef={{ current: null }} />,
      root,
    ),
  );
  return root;
}

describe("the toolbar's buttons", () => {
  it.each([false, true])("show the set's icons, not text glyphs or key letters (expanded %s)", (expanded) => {
    const panel = mount({ expanded });
    const buttons = [...panel.querySelectorAll<HTMLElement>("[data-action], [data-tool]")];
    expect(buttons.length).toBeGreaterThan(20);
    for (const button of buttons) {
      const icon = button.querySelector("svg[data-icon]");
      expect(icon, button.outerHTML).not.toBeNull();
      if (button.dataset.tool) expect(icon!.getAttribute("data-icon")).toBe(button.dataset.tool);
      // Collapsed, a button holds its icon alone; the label and key are in its tooltip.
      if (!expanded) expect(button.textContent).toBe("");
    }
    expect(panel.querySelector('[data-tool="eraser"]')?.getAttribute("title")).toContain("7");
  });

  it("shows the pin as it will act", () => {
    expect(mount({ pinned: false }).querySelector('[data-action="pin"] svg')?.getAttribute("data-icon")).toBe("pin");
    act(() => render(null, root));
    root.remove();
    expect(mount({ pinned: true }).querySelector('[data-action="pin"] svg')?.getAttribute("data-icon")).toBe("unpin");
  });
});
