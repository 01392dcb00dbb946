import { describe, expect, it } from 'vitest';
import { inviteCodeFromClipboard, isInviteCode, sanitizeInviteCode } from './inviteCode';

describe('sanitizeInviteCode', () => {
  it.each([
    ['AB 12-x_y', 'AB12-x_y'],
    ['邀请ab.cd!', 'abcd'],
    ['A'.repeat(40), 'A'.repeat(32)],
    ['  ', ''],
  ])('%j -> %j', (input, expected) => expect(sanitizeInviteCode(input)).toBe(expected));
});

describe('isInviteCode', () => {
  it.each([
    ['abcd', true],
    ['A_b-9', true],
    ['x'.repeat(32), true],
    ['abc', false],
    ['x'.repeat(33), false],
    ['ab.cd', false],
    ['ab cd', false],
    ['ａｂｃｄ', false],
  ])('%j -> %s', (input, expected) => expect(isInviteCode(input)).toBe(expected));
});

describe('inviteCodeFromClipboard', () => {
  it.each([
    // addresses: the query keys in their order, then the fragment
    ['https://veltorouter.com/signup?ref=AB12', 'AB12'],
    ['https://veltorouter.com/#/signup?invite_code=XY_99', 'XY_99'],
    ['https://x.test/a?code=LATER&inviteCode=FIRST', 'FIRST'],
    ['https://x.test/a?ref=no&referral_code=GOOD1', 'GOOD1'],
    ['https://x.test/#/r&REF=frag1', 'frag1'],
    ['https://x.test/?ref=A%2DB%5F1', 'A-B_1'],
    ['https://x.test/?inviteCode=%E9%82%80ok12', 'ok12'],
    ['https://x.test/?Ref=CASE1', null],
    ['https://x.test/?ref=ab', null],
    // a broken escape gives up on the address without throwing
    ['https://x.test/?code=%E0%A4%A', null],
    ['https://x.test/?inviteCode=%ZZ&code=GOOD1', null],
    // the whole text
    ['  ABCD1234 \n', 'ABCD1234'],
    ['ab', null],
    // labelled forms
    ['邀请码：ABCD-1234', 'ABCD-1234'],
    ['我的邀请码 = Zz_9 快来', 'Zz_9'],
    ['Use my INVITE CODE: q1w2e3', 'q1w2e3'],
    ['invitation_code#TEAM42', 'TEAM42'],
    ['referral-code:  ref_77', 'ref_77'],
    ['Referralcode=abcd', 'abcd'],
    ['invite  code: abcd', null],
    ['invite code: ab', null],
    ['nothing to see here', null],
    ['', null],
  ])('%j -> %j', (text, expected) => expect(inviteCodeFromClipboard(text)).toBe(expected));

  it('ignores texts longer than 500 characters, even a valid labelled one', () => {
    const padded = `邀请码：ABCD1234 ${'x'.repeat(500 - 13)}`;
    expect([...padded].length).toBe(500);
    expect(inviteCodeFromClipboard(padded)).toBe('ABCD1234');
    expect(inviteCodeFromClipboard(`${padded}y`)).toBeNull();
  });
});
