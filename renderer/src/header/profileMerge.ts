// Folding a fresh profile into the signed-in account.

export interface ProfileLike {
  userId: string;
  username?: string | null | undefined;
  email?: string | null | undefined;
  phone?: string | null | undefined;
  accountName?: string | null | undefined;
}

export interface AccountLike {
  apiKey: string;
  userId?: string | null | undefined;
  username?: string | null | undefined;
}

function cleanName(value: string | null | undefined): string {
  if (typeof value !== 'string') return '';
  return value.trim().replace(/^#+/, '').trim();
}

// The first usable name among phone, e-mail, account name and user name.
export function profileDisplayName(profile: ProfileLike): string | null {
  for (const candidate of [profile.phone, profile.email, profile.accountName, profile.username]) {
    const name = cleanName(candidate);
    if (name) return name;
  }
  return null;
}

// The account after the profile, or null when it must stay as it is: the profile was read with a key
// that the page no longer holds (the user logged out, or in as someone else, meanwhile).
export function mergeProfile<A extends AccountLike>(
  current: A | null | undefined,
  profile: ProfileLike,
  keyUsed: string | undefined,
): A | null {
  if (!current || current.apiKey !== keyUsed) return null;
  const userId = typeof profile.userId === 'string' && profile.userId.trim() ? profile.userId : current.userId;
  const username = profileDisplayName(profile) ?? current.username;
  const next = { ...current };
  if (userId) next.userId = userId;
  if (username) next.username = username;
  return next;
}
