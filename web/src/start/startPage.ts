import { installErrorForwarding } from "./errorForwarding";
import { seedToolbarPositions } from "../toolbar/toolbarPosition";

function blockContextMenu(): void {
  document.addEventListener("contextmenu", (event) => event.preventDefault());
}

/**
 * The start of every page, in order: error forwarding, no context menu, the remembered toolbar
 * positions copied into browser storage (awaited, whether it worked or not), then the mount.
 */
export async function startPage(mount: () => void): Promise<void> {
  installErrorForwarding();
  blockContextMenu();
  await seedToolbarPositions();
  mount();
}
