// The update dialog's share of the page-wide state.
import type { UpdatePolicy } from './updatePolicy';

// What a check learned about the newest release; none until a check finds one.
export interface UpdateInfo {
  version: string;
  notes: string;
  policy: UpdatePolicy;
}

export interface UpdateState {
  info: UpdateInfo | null;
  dialogOpen: boolean;
  installed: boolean;
  checking: boolean;
  installing: boolean;
}

export const initialUpdateState: UpdateState = {
  info: null,
  dialogOpen: false,
  installed: false,
  checking: false,
  installing: false,
};

export type UpdateAction = { type: 'update/changed'; patch: Partial<UpdateState> };

export function updateReducer(state: UpdateState, action: UpdateAction): UpdateState {
  switch (action.type) {
    case 'update/changed':
      return { ...state, ...action.patch };
  }
}
