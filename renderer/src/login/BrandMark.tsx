// The product's mark: two strokes meeting in a V, drawn inline so the page needs no extra asset.
export function BrandMark({ size = 56 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="velto-mark-left" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#7c5cff" />
          <stop offset="1" stopColor="#408cff" />
        </linearGradient>
        <linearGradient id="velto-mark-right" x1="1" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#28c8be" />
          <stop offset="1" stopColor="#408cff" />
        </linearGradient>
      </defs>
      <path d="M12 14 L30 50" stroke="url(#velto-mark-left)" strokeWidth="9" strokeLinecap="round" fill="none" />
      <path d="M52 14 L34 50" stroke="url(#velto-mark-right)" strokeWidth="9" strokeLinecap="round" fill="none" />
      <circle cx="32" cy="52" r="4.5" fill="#121626" />
    </svg>
  );
}
