import { useEffect, useState } from "preact/hooks";
import { getVersion } from "./bridge";

export type Route = "overlay" | "toolbar" | "settings" | "pin";

export function routeFromHash(hash: string): Route {
  if (hash.startsWith("#settings")) return "settings";
  if (hash.startsWith("#toolbar")) return "toolbar";
  if (hash.startsWith("#pin")) return "pin";
  return "overlay";
}

/** Placeholder view until the real pages arrive: names the route and the host's version. */
export function App({ route }: { route: Route }) {
  const [version, setVersion] = useState("");
  useEffect(() => {
    getVersion().then(setVersion, () => {});
  }, []);
  return (
    <main data-route={route}>
      <h1>Scorvel {route}</h1>
      {version && <p data-testid="version">{version}</p>}
    </main>
  );
}
