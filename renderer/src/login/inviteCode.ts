// Invite codes: what the field accepts and how one is found in a text taken from the clipboard.

const INVITE_MAX = 32;
const INVITE_ALPHABET = /[A-Za-z0-9_-]/;
const NOT_INVITE_ALPHABET = /[^A-Za-z0-9_-]/g;
const CLIPBOARD_MAX = 500;
// Query keys that sites use for a referral, tried in this order.
const URL_KEYS = ['inviteCode', 'invite_code', 'invitationCode', 'invitation_code', 'referralCode', 'referral_code', 'ref', 'code'] as const;
// "邀请码：ABCD", "invite code = ABCD", "Referral-Code# ABCD" ...
const LABELLED = /(?:邀请码|(?:invite|invitation|referral)[_\-\s]?code)[:：=#\s]+([A-Za-z0-9_-]{4,32})/i;

export function sanitizeInviteCode(text: string): string {
  return text.replace(NOT_INVITE_ALPHABET, '').slice(0, INVITE_MAX);
}

export function isInviteCode(text: string): boolean {
  return text.length >= 4 && text.length <= INVITE_MAX && [...text].every((c) => INVITE_ALPHABET.test(c));
}

/** The invite code a copied text carries, or null. */
export function inviteCodeFromClipboard(raw: string): string | null {
  const text = raw.trim();
  if (text === '' || [...text].length > CLIPBOARD_MAX) return null;
  const fromUrl = inviteCodeFromUrl(text);
  if (fromUrl) return fromUrl;
  if (isInviteCode(text)) return text;
  const labelled = LABELLED.exec(text)?.[1];
  return labelled ? sanitizeInviteCode(labelled) : null;
}

function inviteCodeFromUrl(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  for (const key of URL_KEYS) {
    const raw = queryValue(url.search, key) ?? fragmentValue(url.hash, key);
    if (raw === null) continue;
    const decoded = percentDecode(raw);
    // A broken escape means the address was mangled: trust none of its values.
    if (decoded === null) return null;
    const code = sanitizeInviteCode(decoded);
    if (isInviteCode(code)) return code;
  }
  return null;
}

// The first raw (still percent-encoded) value of the query pair with exactly this key.
function queryValue(search: string, key: string): string | null {
  for (const pair of search.replace(/^\?/, '').split('&')) {
    const at = pair.indexOf('=');
    const name = at < 0 ? pair : pair.slice(0, at);
    const value = at < 0 ? '' : pair.slice(at + 1);
    if (value !== '' && (percentDecode(name) ?? name) === key) return value;
  }
  return null;
}

// Single-page sites keep their query inside the fragment ("#/signup?invite_code=..."); the key's case varies.
function fragmentValue(hash: string, key: string): string | null {
  const escaped = key.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`[?#&]${escaped}=([^&]*)`, 'i').exec(hash)?.[1] ?? null;
}

function percentDecode(text: string): string | null {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '));
  } catch {
    return null;
  }
}
