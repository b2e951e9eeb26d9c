// Saving one preference: read the configuration, change one key of its general part and send the
// whole general part back.
import { invoke } from "../../bridge";

export async function saveGeneralKey(key: string, value: unknown): Promise<void> {
  const config = await invoke<{ general?: Record<string, unknown> } | null>("get_config");
  const general = { ...(config?.general ?? {}), [key]: value };
  await invoke("save_general", { general });
}
