// The update dialog. Placeholder until the update dialog is built.
export function UpdateDialog() {
  return null;
}
