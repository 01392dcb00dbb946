// The view Parts of the page and how they reach one another. Each Part's hook returns the operations
// that the others use; a Part calls another through the link at the time of the call, so the hooks
// can depend on each other in any order.
import { createContext, useContext } from 'react';
import type { AgentsPart } from './agents/useAgents';
import type { DiagnosisPart } from './diagnosis/useDiagnosis';
import type { HeaderPart } from './header/useHeader';
import type { LoginPart } from './login/useLogin';
import type { UpdatePart } from './update/useUpdate';

export interface Parts {
  login: LoginPart;
  header: HeaderPart;
  update: UpdatePart;
  agents: AgentsPart;
  diagnosis: DiagnosisPart;
}

export interface PartsLink {
  readonly current: Parts;
}

export const PartsContext = createContext<PartsLink | null>(null);

export function useParts(): Parts {
  const link = useContext(PartsContext);
  if (!link) throw new Error('useParts outside the page');
  return link.current;
}
