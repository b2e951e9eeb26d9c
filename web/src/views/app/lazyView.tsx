import type { ComponentType } from "preact";
import { useEffect, useState } from "preact/hooks";

/**
 * A view whose module loads when it is first mounted, so each window fetches only its own code.
 * Renders nothing until the module is there; a module that fails to load surfaces as an
 * unhandled rejection, which the error forwarding journals.
 */
export function lazyView<P extends object>(load: () => Promise<{ default: ComponentType<P> }>): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  return function LazyView(props: P) {
    const [View, setView] = useState<ComponentType<P> | null>(() => loaded);
    useEffect(() => {
      if (View) return;
      let live = true;
      loading ??= load().then((module) => (loaded = module.default));
      void loading.then((view) => {
        if (live) setView(() => view);
      });
      return () => {
        live = false;
      };
    }, []);
    return View ? <View {...props} /> : null;
  };
}
