// The login screen's share of the page-wide state. The user logout resets all of it; a forced logout
// leaves it as it is.
import type { AppAction } from '../appState';
import type { LoginMethod } from '../core/records';

export interface LoginState {
  mode: LoginMethod;
  phone: string;
  phoneCode: string;
  emailCode: string;
  email: string;
  inviteCode: string;
  inviteAutoFilled: boolean;
  phoneCountdown: number;
  emailCountdown: number;
  sendingMethod: LoginMethod | null;
  phoneTouched: boolean;
  clipboardTried: boolean;
}

export const initialLoginState: LoginState = {
  mode: 'phone',
  phone: '',
  phoneCode: '',
  emailCode: '',
  email: '',
  inviteCode: '',
  inviteAutoFilled: false,
  phoneCountdown: 0,
  emailCountdown: 0,
  sendingMethod: null,
  phoneTouched: false,
  clipboardTried: false,
};

export type LoginAction = { type: 'login/formChanged'; patch: Partial<LoginState> };

export function loginReducer(state: LoginState, action: AppAction): LoginState {
  switch (action.type) {
    case 'login/formChanged':
      return { ...state, ...action.patch };
    case 'frame/userLoggedOut':
      return { ...initialLoginState, sendingMethod: state.sendingMethod };
    default:
      return state;
  }
}
