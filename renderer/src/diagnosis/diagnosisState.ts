// The diagnosis' share of the page-wide state: the result shown in its dialog.
import type { DiagnosisResult } from './diagnosisFlow';

export interface DiagnosisState {
  result: DiagnosisResult | null;
}

export const initialDiagnosisState: DiagnosisState = { result: null };

export type DiagnosisAction = { type: 'diagnosis/resultShown'; result: DiagnosisResult } | { type: 'diagnosis/resultClosed' };

export function diagnosisReducer(state: DiagnosisState, action: DiagnosisAction): DiagnosisState {
  switch (action.type) {
    case 'diagnosis/resultShown':
      return { result: action.result };
    case 'diagnosis/resultClosed':
      return state.result ? { result: null } : state;
  }
}
