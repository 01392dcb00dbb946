// The wallet card's amount: a currency sign (or the code and a blank) and the balance with zh-CN
// grouping and exactly two decimals.

export interface BalanceLike {
  balance: number | null;
  currency: string;
}

const currencySigns: Readonly<Record<string, string>> = { CNY: '¥', USD: '$' };

const amountFormat = new Intl.NumberFormat('zh-CN', {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
  useGrouping: true,
});

export const NO_BALANCE = '--';

export function formatBalance(wallet: BalanceLike | null | undefined): string {
  if (!wallet) return NO_BALANCE;
  // The core writes a balance that is not finite as null; there is no amount to show then.
  if (typeof wallet.balance !== 'number' || !Number.isFinite(wallet.balance)) return NO_BALANCE;
  const prefix = currencySigns[wallet.currency] ?? `${wallet.currency} `;
  return `${prefix}${amountFormat.format(wallet.balance)}`;
}
