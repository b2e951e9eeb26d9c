import { describe, expect, test } from "vitest";
import { letterLabel, StampCounter } from "./stampCounter";

describe("stamp labels", () => {
  test.each([
    [1, "A"],
    [26, "Z"],
    [27, "AA"],
    [28, "AB"],
    [52, "AZ"],
    [702, "ZZ"],
    [703, "AAA"],
  ])("letter %i reads %s", (n, label) => {
    expect(letterLabel(n)).toBe(label);
  });

  test("number and letter counters run apart; toggling resets neither, reset only the current kind", () => {
    const c = new StampCounter();
    expect([c.next(), c.next()]).toEqual(["1", "2"]);
    c.toggleKind();
    expect([c.next(), c.next(), c.next()]).toEqual(["A", "B", "C"]);
    c.toggleKind();
    expect(c.next()).toBe("3");
    expect(c.reset()).toBe("1");
    c.toggleKind();
    expect(c.peek()).toBe("D");
    for (let i = 0; i < 22; i++) c.next();
    expect(c.next()).toBe("Z");
    expect(c.next()).toBe("AA");
  });
});
