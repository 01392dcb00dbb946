// The four promises under the list, each with a small drawn icon.
const items: { text: string; path: string }[] = [
  { text: '低至 1 折', path: 'M4 12.5 12.5 4H20v7.5L11.5 20 4 12.5Zm12-5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3Z' },
  { text: 'Agent 协议 100% 兼容检测', path: 'M12 3 4 6v5.5c0 4.6 3.4 8.4 8 9.5 4.6-1.1 8-4.9 8-9.5V6l-8-3Zm-1.2 12.6-3.3-3.3 1.4-1.4 1.9 1.9 4.5-4.5 1.4 1.4-5.9 5.9Z' },
  { text: '近 100% Cache 命中保障', path: 'M13 2 5 13.5h5.5L9.5 22 19 10h-5.7L13 2Z' },
  { text: '99.5%+ SLA', path: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18Zm1 4.5v4.1l3.2 1.9-1 1.7-4.2-2.5V7.5h2Z' },
];

export function TrustStrip() {
  return (
    <ul className="trust-strip">
      {items.map((item) => (
        <li key={item.text}>
          <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true">
            <path fill="currentColor" d={item.path} />
          </svg>
          <span>{item.text}</span>
        </li>
      ))}
    </ul>
  );
}
