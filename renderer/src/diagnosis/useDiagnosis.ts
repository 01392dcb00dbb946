// The diagnosis of a connected agent, started from the row's menu.
import { useState } from 'react';
import { catalogAgent } from '../agents/catalog';
import { wait } from '../frame/clock';
import type { Frame } from '../frame/frame';
import type { PartsLink } from '../page';
import { runDiagnosis } from './diagnosisFlow';

export interface DiagnosisPart {
  startDiagnosis(agentId: string): void;
}

export function useDiagnosisPart(frame: Frame, link: PartsLink): DiagnosisPart {
  const [part] = useState<DiagnosisPart>(() => ({
    startDiagnosis(agentId) {
      void runDiagnosis(link.current.agents.host, catalogAgent(agentId), {
        wait: (ms) => wait(frame.clock, ms),
        showResult: (result) => frame.dispatch({ type: 'diagnosis/resultShown', result }),
      });
    },
  }));
  return part;
}
