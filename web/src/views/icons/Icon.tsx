import type { JSX } from "preact";

// The product's one icon set: 24-unit line drawings in the current text colour, drawn here so
// that every page shows the same pictures without loading an icon library.
const DRAWINGS = {
  // tools
  select: <path d="M5 3l14 7-6.5 2L10 19z" />,
  pen: (
    <>
      <path d="M4 20l1-4L16 5l3 3L8 19z" />
      <path d="M14 7l3 3" />
    </>
  ),
  highlighter: (
    <>
      <path d="M8 15l9-9 3 3-9 9H8z" />
      <path d="M8 15l-4 4v1h5" />
    </>
  ),
  laser: (
    <>
      <circle cx="12" cy="12" r="3" />
      <path d="M12 2v4M12 18v4M2 12h4M18 12h4M5 5l2.5 2.5M16.5 16.5L19 19M5 19l2.5-2.5M16.5 7.5L19 5" />
    </>
  ),
  arrow: <path d="M5 19L19 5M10 5h9v9" />,
  rect: <rect x="4" y="6" width="16" height="12" rx="1" />,
  ellipse: <ellipse cx="12" cy="12" rx="9" ry="6.5" />,
  line: <path d="M5 19L19 5" />,
  eraser: (
    <>
      <path d="M8 21l-5.4-5.4a2 2 0 0 1 0-2.8L12.6 2.8a2 2 0 0 1 2.8 0l6 6a2 2 0 0 1 0 2.8L13 21z" />
      <path d="M6 10l8 8M8 21h13" />
    </>
  ),
  text: <path d="M5 5h14M12 5v14M9 19h6" />,
  stamp: (
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M10.5 9l2-1.5V16.5" />
    </>
  ),
  // overlay actions
  drawing: (
    <>
      <path d="M6 17l1-3 8-8 3 3-8 8z" />
      <path d="M4 21h16" />
    </>
  ),
  clickThrough: (
    <>
      <path d="M5 4l5 14 2-6 6-2z" />
      <path d="M14 14l6 6" />
    </>
  ),
  undo: (
    <>
      <path d="M9 14L4 9l5-5" />
      <path d="M4 9h11a5 5 0 0 1 0 10h-3" />
    </>
  ),
  redo: (
    <>
      <path d="M15 14l5-5-5-5" />
      <path d="M20 9H9a5 5 0 0 0 0 10h3" />
    </>
  ),
  clear: <path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3" />,
  whiteboard: (
    <>
      <rect x="3" y="4" width="18" height="12" rx="1" />
      <path d="M8 21l4-5 4 5" />
    </>
  ),
  copy: (
    <>
      <rect x="8" y="8" width="13" height="13" rx="2" />
      <path d="M4 16V5a1 1 0 0 1 1-1h11" />
    </>
  ),
  follow: (
    <>
      <circle cx="12" cy="12" r="7" />
      <circle cx="12" cy="12" r="2" />
      <path d="M12 2v3M12 19v3M2 12h3M19 12h3" />
    </>
  ),
  pages: (
    <>
      <rect x="8" y="3" width="12" height="15" rx="1" />
      <path d="M5 7v13a1 1 0 0 0 1 1h10" />
    </>
  ),
  pin: <path d="M9 3h6l-1 6 3 3H7l3-3zM12 12v9" />,
  unpin: <path d="M9 3h6l-1 6 3 3H7l3-3zM12 12v9M3 3l18 18" />,
  close: <path d="M6 6l12 12M18 6L6 18" />,
  // pins and pages
  save: <path d="M12 3v12M7 10l5 5 5-5M4 20h16" />,
  lock: (
    <>
      <rect x="4" y="11" width="16" height="10" rx="2" />
      <path d="M8 11V7a4 4 0 0 1 8 0v4" />
    </>
  ),
  unlock: (
    <>
      <rect x="4" y="11" width="16" height="10" rx="2" />
      <path d="M8 11V7a4 4 0 0 1 7.5-2" />
    </>
  ),
  glow: <path d="M12 3l2 6 6 3-6 3-2 6-2-6-6-3 6-3z" />,
  reset: (
    <>
      <path d="M3 12a9 9 0 1 0 3-6.7L3 8" />
      <path d="M3 3v5h5" />
    </>
  ),
  plus: <path d="M12 5v14M5 12h14" />,
  minus: <path d="M5 12h14" />,
} satisfies Record<string, JSX.Element>;

export type IconName = keyof typeof DRAWINGS;

export function isIconName(name: string): name is IconName {
  return Object.hasOwn(DRAWINGS, name);
}

/** One icon of the set, `size` pixels square. */
export function Icon({ name, size = 16 }: { name: IconName; size?: number }) {
  return (
    <svg
      data-icon={name}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="2"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      style={{ display: "block", flex: "none" }}
    >
      {DRAWINGS[name]}
    </svg>
  );
}
