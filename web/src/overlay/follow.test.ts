import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import { locale, setLocale, t } from "../i18n";
import { FollowToggle, type FollowEvent } from "./follow";

let mock: MockBridge;
// English: a Chinese text passed on as it stands must show as the interface's own text.
let before: string;
beforeEach(() => {
  before = locale.value;
  setLocale("en");
});
afterEach(() => {
  mock.uninstall();
  setLocale(before);
});

function host(begin: () => unknown = () => null) {
  mock = installMockBridge({
    handlers: {
      begin_follow_pickup: begin,
      stop_follow: () => null,
      cancel_pickup: () => null,
      set_overlay_ignore_cursor_events: () => null,
    },
  });
}
const sent = () => mock.calls.map((c) => (c.cmd === "set_overlay_ignore_cursor_events" ? `ignore ${c.args.ignore}` : c.cmd));

describe("following from the overlay page", () => {
  it("a pick lets clicks through until its outcome, then the button stops following", async () => {
    host();
    const follow = new FollowToggle();
    await follow.toggle();
    expect(sent()).toEqual(["begin_follow_pickup", "ignore true"]);
    follow.event("scorvel:follow-locked");
    await mock.settle();
    expect([follow.picking, follow.following]).toEqual([false, true]);
    await follow.toggle();
    expect(sent()).toEqual(["begin_follow_pickup", "ignore true", "ignore false", "stop_follow"]);
    expect([follow.picking, follow.following]).toEqual([false, false]);
  });

  it.each<FollowEvent>(["scorvel:follow-cancelled", "scorvel:follow-error", "scorvel:follow-lost", "scorvel:follow-stopped"])("%s ends the pick and takes the mouse again", async (event) => {
    host();
    const follow = new FollowToggle();
    await follow.toggle();
    follow.event(event);
    await mock.settle();
    expect(follow.picking).toBe(false);
    expect(sent().at(-1)).toBe("ignore false");
  });

  it("a refused pick leaves the overlay taking the mouse and says why", async () => {
    host(() => Promise.reject("已有跟随会话进行中"));
    const told: string[] = [];
    const follow = new FollowToggle((text) => told.push(text));
    await follow.toggle();
    expect(sent()).toEqual(["begin_follow_pickup"]);
    expect(follow.cancel()).toBe(false);
    expect(told).toEqual([t("follow.busy")]);
  });

  it.each<[FollowEvent, unknown, string]>([
    ["scorvel:follow-locked", { active: true }, t("follow.locked")],
    ["scorvel:follow-stopped", null, t("follow.stopped")],
    ["scorvel:follow-lost", null, t("follow.lost")],
    ["scorvel:follow-cancelled", null, t("follow.cancelled")],
    ["scorvel:follow-error", { msg: "请点击其他应用的窗口" }, t("follow.ownWindow")],
    ["scorvel:follow-error", { msg: "未找到目标窗口" }, t("follow.noWindow")],
    ["scorvel:follow-error", { msg: "无法读取目标窗口矩形" }, t("follow.noRect")],
    ["scorvel:follow-error", { msg: "something else went wrong" }, "something else went wrong"],
    ["scorvel:follow-error", {}, t("follow.error")],
  ])("after the pick's hint, %s shows its text", async (event, payload, text) => {
    host();
    const told: string[] = [];
    const follow = new FollowToggle((shown) => told.push(shown));
    await follow.toggle();
    follow.event(event, payload);
    expect(told).toEqual([t("follow.pickupHint"), text]);
  });
});
