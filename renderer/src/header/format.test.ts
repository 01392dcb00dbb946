import { describe, expect, it } from 'vitest';
import { formatBalance } from './formatBalance';
import { discountText, formatDiscount, type DiscountsLike } from './formatDiscount';

describe('formatBalance', () => {
  it.each([
    ['CNY groups thousands, two decimals', { balance: 1234.5, currency: 'CNY' }, '¥1,234.50'],
    ['USD', { balance: 0.1, currency: 'USD' }, '$0.10'],
    ['another code is written with a blank', { balance: 5, currency: 'JPY' }, 'JPY 5.00'],
    ['rounds to two decimals', { balance: 2.005001, currency: 'USD' }, '$2.01'],
    ['millions', { balance: 1234567.891, currency: 'CNY' }, '¥1,234,567.89'],
    ['negative balance keeps its sign', { balance: -3, currency: 'CNY' }, '¥-3.00'],
    ['a balance the core wrote as null', { balance: null, currency: 'CNY' }, '--'],
  ])('%s', (_name, wallet, text) => {
    expect(formatBalance(wallet)).toBe(text);
  });

  it('shows "--" without a wallet', () => {
    expect(formatBalance(null)).toBe('--');
    expect(formatBalance(undefined)).toBe('--');
  });
});

function discounts(gpt: DiscountsLike['gpt']): DiscountsLike {
  return { gpt, claude: { hasData: true, latestPct: 35 }, gemini: { hasData: false } };
}

describe('formatDiscount', () => {
  it.each([
    ['a fraction keeps one decimal', { hasData: true, latestPct: 35 }, '3.5折'],
    ['an integer has no decimal', { hasData: true, latestPct: 20 }, '2折'],
    ['one decimal, rounded', { hasData: true, latestPct: 33.33 }, '3.3折'],
    ['zero', { hasData: true, latestPct: 0 }, '--'],
    ['negative', { hasData: true, latestPct: -10 }, '--'],
    ['no data even with a value', { hasData: false, latestPct: 35 }, '--'],
    ['no value', { hasData: true }, '--'],
    ['a value the core wrote as null', { hasData: true, latestPct: null }, '--'],
    ['not finite', { hasData: true, latestPct: Number.POSITIVE_INFINITY }, '--'],
  ])('%s', (_name, gpt, text) => {
    expect(formatDiscount(discounts(gpt), 'gpt')).toBe(text);
  });

  it('shows "--" without discounts', () => {
    expect(formatDiscount(null, 'claude')).toBe('--');
  });

  it('names the hovered provider, else GPT', () => {
    const all = discounts({ hasData: true, latestPct: 20 });
    expect(discountText(all, null)).toBe('实时折扣：GPT 2折');
    expect(discountText(all, 'claude')).toBe('实时折扣：Claude 3.5折');
    expect(discountText(all, 'gemini')).toBe('实时折扣：Gemini --');
    expect(discountText(null, null)).toBe('实时折扣：GPT --');
  });
});
