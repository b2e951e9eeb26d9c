// The configuration as `get_config` and "config-changed" really send it, for the pages' tests:
// defaultConfig.json is the native side's own output for the defaults (a native test keeps it so).
import defaults from "./defaultConfig.json";

export type NativeConfig = Omit<typeof defaults, "general"> & { general: Record<string, unknown> };

interface Changes {
  general?: Record<string, unknown>;
  shortcuts?: Record<string, string>;
  ui?: Record<string, unknown>;
}

/** The default configuration with some keys of its parts changed (a fresh copy each time). */
export function nativeConfig(changes: Changes = {}): NativeConfig {
  const base = structuredClone(defaults) as NativeConfig;
  return {
    ...base,
    general: { ...base.general, ...changes.general },
    shortcuts: { ...base.shortcuts, ...changes.shortcuts },
    ui: { ...base.ui, ...changes.ui },
  };
}
