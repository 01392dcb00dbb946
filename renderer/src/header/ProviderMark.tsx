// Neutral marks for the three model families of the discount row: simple shapes of our own, so that
// no maker's trademark is drawn.
import type { ProviderId } from './formatDiscount';

const colours: Readonly<Record<ProviderId, string>> = {
  gpt: '#10a37f',
  claude: '#d97757',
  gemini: '#4f7df3',
};

function shape(provider: ProviderId) {
  switch (provider) {
    case 'gpt':
      // A hexagon with a hollow core.
      return <path d="M12 3.5l7.4 4.25v8.5L12 20.5l-7.4-4.25v-8.5z M12 9l-2.6 1.5v3L12 15l2.6-1.5v-3z" fillRule="evenodd" />;
    case 'claude':
      // An open ring, like a quote mark turned on its side.
      return <path d="M12 4a8 8 0 1 0 8 8h-3.6A4.4 4.4 0 1 1 12 7.6z" />;
    case 'gemini':
      // Two overlapping discs: the twins.
      return (
        <g>
          <circle cx="9" cy="12" r="5.5" />
          <circle cx="15" cy="12" r="5.5" fillOpacity="0.55" />
        </g>
      );
  }
}

export function ProviderMark({ provider, size = 18 }: { provider: ProviderId; size?: number }) {
  return (
    <svg viewBox="0 0 24 24" width={size} height={size} fill={colours[provider]} aria-hidden="true" focusable="false">
      {shape(provider)}
    </svg>
  );
}
