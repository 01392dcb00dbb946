// A prompted update that the user put off is remembered per version in the page's local storage.

export const DISMISSAL_PREFIX = 'rivuzezeded.update.dismissed.';

export function dismissalKey(version: string): string {
  return `${DISMISSAL_PREFIX}${version}`;
}
