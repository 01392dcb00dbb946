import { describe, expect, it } from 'vitest';
import { codeDigits, isEmailAddress, isIdentifierValid, isPhoneNumber, phoneDigits } from './identifier';

describe('phone numbers', () => {
  it.each([
    ['13800138000', true],
    [' 19912345678 ', true],
    ['12800138000', false],
    ['23800138000', false],
    ['1380013800', false],
    ['138001380001', false],
    ['138-0013-8000', false],
  ])('%j valid: %s', (text, expected) => expect(isPhoneNumber(text)).toBe(expected));

  it.each([
    ['138-0013 8000', '13800138000'],
    ['+86 138001380009999', '86138001380'],
    ['abc', ''],
  ])('edit %j keeps %j', (text, expected) => expect(phoneDigits(text)).toBe(expected));
});

describe('e-mail addresses', () => {
  it.each([
    ['a@b.co', true],
    [' user.name+tag@mail.example.org ', true],
    ['a@b', false],
    ['@b.co', false],
    ['a b@c.de', false],
    ['a@@b.co', false],
    ['a@b.', false],
  ])('%j valid: %s', (text, expected) => expect(isEmailAddress(text)).toBe(expected));
});

describe('identifier and code edits', () => {
  it('checks the identifier of the current mode only', () => {
    expect(isIdentifierValid('phone', '13800138000', 'bad')).toBe(true);
    expect(isIdentifierValid('email', '13800138000', 'bad')).toBe(false);
    expect(isIdentifierValid('email', '', 'a@b.co')).toBe(true);
  });

  it('keeps at most six digits of a code', () => {
    expect(codeDigits('12 34-5678')).toBe('123456');
  });
});
