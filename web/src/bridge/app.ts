import { invoke } from "./core";

/** The running application's version, e.g. "1.2.11". */
export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}
