// Compile-time checks of the toolbar's protocol: the type checker run of the page tests fails
// when a check here stops holding.
import { expectTypeOf, test } from "vitest";
import { sendToolbarAction, type ToolbarAction } from "../../toolbar/overlayBridge";
import { performAction } from "./overlayActions";

test("an unknown toolbar action does not type-check", () => {
  // @ts-expect-error nothing sends click-through from the toolbar
  const unknown: ToolbarAction = { type: "togglePenetration" };
  // @ts-expect-error a tool is a tool id
  void sendToolbarAction({ type: "selectTool", tool: "brush" });
  // @ts-expect-error a line width is a number
  expectTypeOf(performAction).toBeCallableWith({} as never, "updateLineWidth", "5", "toolbar");
  expectTypeOf(unknown).not.toBeAny();
});
