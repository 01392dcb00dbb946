// The wallet card (balance, refresh, top-up) and the live discount beside it.
import { useAppState } from '../frame/FrameContext';
import { useParts } from '../page';
import { formatBalance, type BalanceLike } from './formatBalance';
import { discountProviders, discountText, type DiscountsLike, type ProviderId } from './formatDiscount';
import { RefreshIcon, TrendIcon } from './icons';
import { ProviderMark } from './ProviderMark';

export interface BalanceRowProps {
  wallet: BalanceLike | null;
  refreshing: boolean;
  onRefresh(): void;
  onTopUp(): void;
  discounts: DiscountsLike | null;
  hoveredProvider: ProviderId | null;
  onHoverProvider(provider: ProviderId | null): void;
  onOpenDiscountChart(): void;
}

const chartTip = '点击查看折扣走势';

export function BalanceRowView(props: BalanceRowProps) {
  return (
    <section className="balance-row" aria-label="钱包与折扣">
      <div className="wallet-card">
        <div className="wallet-card__figures">
          <span className="wallet-card__label">钱包余额</span>
          <span className="wallet-card__amount" data-testid="wallet-balance">
            {formatBalance(props.wallet)}
          </span>
        </div>
        <button
          type="button"
          className={`wallet-card__refresh${props.refreshing ? ' is-spinning' : ''}`}
          aria-label="刷新余额"
          title="充值到账有延迟？点击刷新余额"
          disabled={props.refreshing}
          onClick={props.onRefresh}
        >
          <RefreshIcon />
        </button>
        <button type="button" className="wallet-card__top-up" onClick={props.onTopUp}>
          充值
        </button>
      </div>
      <div className="discounts">
        <button type="button" className="discounts__button" title={chartTip} onClick={props.onOpenDiscountChart}>
          <TrendIcon />
          <span data-testid="discount-text">{discountText(props.discounts, props.hoveredProvider)}</span>
        </button>
        <div className="discounts__marks">
          {discountProviders.map((provider) => (
            <button
              key={provider.id}
              type="button"
              className={`discounts__mark${props.hoveredProvider === provider.id ? ' is-hovered' : ''}`}
              title={chartTip}
              aria-label={provider.name}
              onPointerEnter={() => props.onHoverProvider(provider.id)}
              onPointerLeave={() => props.onHoverProvider(null)}
              onClick={props.onOpenDiscountChart}
            >
              <ProviderMark provider={provider.id} />
            </button>
          ))}
        </div>
      </div>
    </section>
  );
}

export function BalanceRow() {
  const { header } = useParts();
  const state = useAppState();
  return (
    <BalanceRowView
      wallet={state.frame.wallet}
      refreshing={state.header.walletRefreshing}
      onRefresh={() => void header.refreshWallet()}
      onTopUp={() => header.openTopUp('desktop_wallet_card')}
      discounts={state.frame.discounts}
      hoveredProvider={state.header.hoveredProvider}
      onHoverProvider={header.hoverProvider}
      onOpenDiscountChart={header.openDiscountChart}
    />
  );
}
