// The top bar's update button. Placeholder until the update dialog is built.
export function UpdateButton() {
  return null;
}
