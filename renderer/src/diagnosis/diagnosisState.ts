// The diagnosis' share of the page-wide state: the result shown in its dialog.
import type { AppAction } from '../appState';

export interface DiagnosisState {
  resultOpen: boolean;
}

export const initialDiagnosisState: DiagnosisState = { resultOpen: false };

export type DiagnosisAction = { type: 'diagnosis/changed'; patch: Partial<DiagnosisState> };

export function diagnosisReducer(state: DiagnosisState, action: AppAction): DiagnosisState {
  switch (action.type) {
    case 'diagnosis/changed':
      return { ...state, ...action.patch };
    default:
      return state;
  }
}
