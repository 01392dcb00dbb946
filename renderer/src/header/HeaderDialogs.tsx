// The about, contact and account dialogs. Placeholder until the header is built.
export function HeaderDialogs() {
  return null;
}
