export const DESCRIPTION_LIMIT = 500;

/** The description as the field keeps it: at most 500 characters (as the field counts them). */
export function capDescription(text: string): string {
  return text.length > DESCRIPTION_LIMIT ? text.slice(0, DESCRIPTION_LIMIT) : text;
}

/** What export_diagnostics gets: the trimmed text, or null when nothing is left. */
export function reportDescription(text: string): string | null {
  const trimmed = capDescription(text).trim();
  return trimmed === "" ? null : trimmed;
}
