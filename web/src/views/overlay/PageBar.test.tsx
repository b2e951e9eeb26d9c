import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../../bridge/mock";
import { testEngine } from "../../drawing/testing/engine";
import { OverlayController } from "../../overlay/overlayController";
import { PageBar } from "./PageBar";

let root: HTMLElement;
let mock: MockBridge;
afterEach(() => {
  act(() => render(null, root));
  root.remove();
  mock.uninstall();
});

describe("the page bar", () => {
  it("marks the current page and draws its actions as icons in the overlay's chrome", () => {
    mock = installMockBridge({ handlers: { append_diagnostic_event: () => null } });
    const controller = new OverlayController(testEngine().engine);
    root = document.createElement("div");
    document.body.append(root);
    act(() => render(<PageBar controller={controller} />, root));
    act(() => {
      controller.pages.show();
      controller.newPage();
    });
    const pages = [...root.querySelectorAll<HTMLElement>("[data-page]")];
    expect(pages.map((b) => b.getAttribute("aria-current"))).toEqual([null, "page"]);
    expect(pages[1].style.background).not.toBe(pages[0].style.background);
    expect(root.querySelector<HTMLElement>(".page-bar")!.style.background).toBe("rgba(24, 24, 27, 0.94)");
    expect([...root.querySelectorAll("[data-page-action] svg")].map((svg) => svg.getAttribute("data-icon"))).toEqual(["plus", "minus", "save", "close"]);
  });

  it("shows the pages opened after it was drawn but before its effects ran", () => {
    mock = installMockBridge({ handlers: { append_diagnostic_event: () => null } });
    const controller = new OverlayController(testEngine().engine);
    root = document.createElement("div");
    document.body.append(root);
    // The bar mounts with drawing mode; the toolbar's action comes before the next frame.
    act(() => {
      render(<PageBar controller={controller} />, root);
      controller.togglePages();
    });
    expect(root.querySelector(".page-bar")).not.toBeNull();
  });
});
