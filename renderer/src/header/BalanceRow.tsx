// The wallet card and the discounts. Placeholder until the header is built.
export function BalanceRow() {
  return <div className="balance-row" />;
}
