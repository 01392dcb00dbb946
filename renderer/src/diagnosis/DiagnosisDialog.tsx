// The diagnosis result dialog. Placeholder until the diagnosis is built.
export function DiagnosisDialog() {
  return null;
}
