// The diagnosis' share of the page-wide state: the result shown in its dialog.

export interface DiagnosisState {
  resultOpen: boolean;
}

export const initialDiagnosisState: DiagnosisState = { resultOpen: false };

export type DiagnosisAction = { type: 'diagnosis/changed'; patch: Partial<DiagnosisState> };

export function diagnosisReducer(state: DiagnosisState, action: DiagnosisAction): DiagnosisState {
  switch (action.type) {
    case 'diagnosis/changed':
      return { ...state, ...action.patch };
  }
}
