import { describe, expect, it } from 'vitest';
import { mergeProfile, profileDisplayName } from './profileMerge';

describe('profileDisplayName', () => {
  it.each([
    ['phone first, trimmed, without leading "#"', { userId: 'u', phone: '  ##13800000000 ', email: 'a@b.c' }, '13800000000'],
    ['e-mail when the phone is blank', { userId: 'u', phone: '   ', email: ' a@b.c ' }, 'a@b.c'],
    ['a phone of only "#" counts as empty', { userId: 'u', phone: '###', accountName: 'acme' }, 'acme'],
    ['user name last', { userId: 'u', username: '#neo' }, 'neo'],
    ['null members are skipped', { userId: 'u', phone: null, email: null, username: 'x' }, 'x'],
    ['nothing usable', { userId: 'u', username: ' ' }, null],
  ])('%s', (_name, profile, name) => {
    expect(profileDisplayName(profile)).toBe(name);
  });
});

describe('mergeProfile', () => {
  const account = { apiKey: 'sk-velto-one', authToken: 't', userId: 'old-id', username: 'old-name' };

  it('takes the profile id and display name while the key is the same', () => {
    const merged = mergeProfile(account, { userId: 'new-id', phone: ' #139 ', email: 'e@x' }, 'sk-velto-one');
    expect(merged).toEqual({ apiKey: 'sk-velto-one', authToken: 't', userId: 'new-id', username: '139' });
    expect(account.username).toBe('old-name');
  });

  it('keeps the old id and name when the profile has none', () => {
    expect(mergeProfile(account, { userId: '  ' }, 'sk-velto-one')).toEqual(account);
  });

  it('changes nothing once the account holds another key, or none', () => {
    expect(mergeProfile({ ...account, apiKey: 'sk-velto-two' }, { userId: 'x', phone: '1' }, 'sk-velto-one')).toBeNull();
    expect(mergeProfile(null, { userId: 'x', phone: '1' }, 'sk-velto-one')).toBeNull();
  });
});
