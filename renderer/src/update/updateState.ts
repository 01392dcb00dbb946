// The update dialog's share of the page-wide state.

export interface UpdateState {
  dialogOpen: boolean;
  installed: boolean;
  checking: boolean;
  installing: boolean;
}

export const initialUpdateState: UpdateState = { dialogOpen: false, installed: false, checking: false, installing: false };

export type UpdateAction = { type: 'update/changed'; patch: Partial<UpdateState> };

export function updateReducer(state: UpdateState, action: UpdateAction): UpdateState {
  switch (action.type) {
    case 'update/changed':
      return { ...state, ...action.patch };
  }
}
