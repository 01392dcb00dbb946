// The diagnosis of a connected agent. Placeholder until the diagnosis is built.
import type { Frame } from '../frame/frame';
import type { PartsLink } from '../page';

export interface DiagnosisPart {
  startDiagnosis(agentId: string): void;
}

export function useDiagnosisPart(_frame: Frame, _link: PartsLink): DiagnosisPart {
  return { startDiagnosis: () => undefined };
}
