// Live model discounts as the balance row states them: the price percentage in tenths ("3.5折").

export type ProviderId = 'gpt' | 'claude' | 'gemini';

export interface ProviderDiscountLike {
  latestPct?: number | null | undefined;
  hasData: boolean;
}

export type DiscountsLike = Record<ProviderId, ProviderDiscountLike>;

export interface DiscountProvider {
  id: ProviderId;
  name: string;
}

export const discountProviders: readonly DiscountProvider[] = [
  { id: 'gpt', name: 'GPT' },
  { id: 'claude', name: 'Claude' },
  { id: 'gemini', name: 'Gemini' },
];

export const NO_DISCOUNT = '--';

function discountValue(discount: ProviderDiscountLike | undefined): number | null {
  if (!discount || discount.hasData !== true) return null;
  const pct = discount.latestPct;
  if (typeof pct !== 'number' || !Number.isFinite(pct)) return null;
  return pct / 10;
}

export function formatDiscount(discounts: DiscountsLike | null | undefined, provider: ProviderId): string {
  if (!discounts) return NO_DISCOUNT;
  const value = discountValue(discounts[provider]);
  if (value === null || !Number.isFinite(value) || value <= 0) return NO_DISCOUNT;
  return Number.isInteger(value) ? `${value}折` : `${value.toFixed(1)}折`;
}

// The discount button's text: the hovered provider, or GPT when none is hovered.
export function discountText(discounts: DiscountsLike | null | undefined, hovered: ProviderId | null): string {
  const provider = discountProviders.find((item) => item.id === hovered) ?? discountProviders[0]!;
  return `实时折扣：${provider.name} ${formatDiscount(discounts, provider.id)}`;
}
