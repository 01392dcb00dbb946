// Which phone numbers and e-mail addresses the login form accepts.

export type LoginMode = 'phone' | 'email';

const MAINLAND_MOBILE = /^1[3-9]\d{9}$/;
const EMAIL_ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isPhoneNumber(text: string): boolean {
  return MAINLAND_MOBILE.test(text.trim());
}

export function isEmailAddress(text: string): boolean {
  return EMAIL_ADDRESS.test(text.trim());
}

export function isIdentifierValid(mode: LoginMode, phone: string, email: string): boolean {
  return mode === 'phone' ? isPhoneNumber(phone) : isEmailAddress(email);
}

/** What the phone field keeps of an edit: digits only, at most 11. */
export function phoneDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, 11);
}

/** What a code field keeps of an edit: digits only, at most 6. */
export function codeDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, 6);
}
