// The login form's state and its edits. The page keeps it with the rest of its state so that it
// survives a forced logout; the user's own logout resets it.
import { codeDigits, phoneDigits, type LoginMode } from './identifier';
import { sanitizeInviteCode } from './inviteCode';

export const CODE_COUNTDOWN_SECONDS = 60;

export interface LoginFormState {
  mode: LoginMode;
  phone: string;
  email: string;
  phoneCode: string;
  emailCode: string;
  inviteCode: string;
  inviteAutoFilled: boolean;
  phoneCountdown: number;
  emailCountdown: number;
  /** The method whose code is being sent, null when no send runs. */
  sendingMethod: LoginMode | null;
  phoneTouched: boolean;
  clipboardTried: boolean;
}

export const initialLoginForm: LoginFormState = {
  mode: 'phone',
  phone: '',
  email: '',
  phoneCode: '',
  emailCode: '',
  inviteCode: '',
  inviteAutoFilled: false,
  phoneCountdown: 0,
  emailCountdown: 0,
  sendingMethod: null,
  phoneTouched: false,
  clipboardTried: false,
};

export type LoginFormAction =
  | { type: 'login/mode'; mode: LoginMode }
  | { type: 'login/phone'; text: string }
  | { type: 'login/phoneLeft' }
  | { type: 'login/email'; text: string }
  | { type: 'login/code'; text: string }
  | { type: 'login/invite'; text: string }
  | { type: 'login/clipboardTried' }
  | { type: 'login/inviteFromClipboard'; code: string }
  | { type: 'login/sendStarted'; method: LoginMode }
  | { type: 'login/sendFinished'; method: LoginMode; sent: boolean }
  | { type: 'login/tick' }
  // The user logged out.
  | { type: 'login/reset' };

export function loginFormReducer(state: LoginFormState, action: LoginFormAction): LoginFormState {
  switch (action.type) {
    case 'login/mode':
      return { ...state, mode: action.mode };
    case 'login/phone':
      return { ...state, phone: phoneDigits(action.text), phoneTouched: false };
    case 'login/phoneLeft':
      return { ...state, phoneTouched: true };
    case 'login/email':
      return { ...state, email: action.text };
    case 'login/code':
      return state.mode === 'phone' ? { ...state, phoneCode: codeDigits(action.text) } : { ...state, emailCode: codeDigits(action.text) };
    case 'login/invite':
      return { ...state, inviteCode: sanitizeInviteCode(action.text), inviteAutoFilled: false };
    case 'login/clipboardTried':
      return { ...state, clipboardTried: true };
    case 'login/inviteFromClipboard':
      // The user may have typed a code while the clipboard was being read: theirs wins.
      if (state.inviteCode.trim() !== '') return state;
      return { ...state, inviteCode: action.code, inviteAutoFilled: true };
    case 'login/sendStarted':
      return { ...state, sendingMethod: action.method };
    case 'login/sendFinished': {
      const seconds = action.sent ? CODE_COUNTDOWN_SECONDS : 0;
      const countdown = action.method === 'phone' ? { phoneCountdown: seconds } : { emailCountdown: seconds };
      return { ...state, ...countdown, sendingMethod: null };
    }
    case 'login/tick':
      return {
        ...state,
        phoneCountdown: Math.max(0, state.phoneCountdown - 1),
        emailCountdown: Math.max(0, state.emailCountdown - 1),
      };
    case 'login/reset':
      // A send still under way finishes and clears its own flag.
      return { ...initialLoginForm, sendingMethod: state.sendingMethod };
  }
}

export function currentCode(form: LoginFormState): string {
  return form.mode === 'phone' ? form.phoneCode : form.emailCode;
}

export function currentCountdown(form: LoginFormState): number {
  return form.mode === 'phone' ? form.phoneCountdown : form.emailCountdown;
}

export function currentIdentifier(form: LoginFormState): string {
  return (form.mode === 'phone' ? form.phone : form.email).trim();
}
