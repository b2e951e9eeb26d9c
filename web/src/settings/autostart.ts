import { invoke } from "../bridge";
import { saveGeneral } from "./generalSettings";

export const autostartFacility = {
  isEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
  enable: () => invoke<void>("plugin:autostart|enable"),
  disable: () => invoke<void>("plugin:autostart|disable"),
};

/**
 * The switch shows the system's state; when the stored preference differs, the system's state is
 * written into it. Only for an installed copy on a system that supports it. Returns the state to
 * show, or null when nothing is known.
 */
export async function reconcileAutostart(stored: boolean): Promise<boolean | null> {
  try {
    const [portable, supported] = await Promise.all([invoke<boolean>("is_portable"), invoke<boolean>("supports_autostart")]);
    if (portable || !supported) return null;
    const enabled = Boolean(await autostartFacility.isEnabled());
    if (enabled !== stored) await saveGeneral({ autoStart: enabled });
    return enabled;
  } catch (error) {
    console.error("Failed to reconcile autostart with OS:", error);
    return null;
  }
}
