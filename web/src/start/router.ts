export type Route = "settings" | "toolbar" | "pin" | "overlay";

/** The view a window shows, by how its address fragment begins; anything else is the overlay. */
export function routeFromHash(hash: string): Route {
  if (hash.startsWith("#settings")) return "settings";
  if (hash.startsWith("#toolbar")) return "toolbar";
  if (hash.startsWith("#pin")) return "pin";
  return "overlay";
}
