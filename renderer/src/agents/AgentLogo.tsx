// The agents' logos: our own small drawings (no maker's mark), inline so the page keeps its asset set.
import { pictures } from '../assets/pictures';
import type { CatalogAgent, LogoName } from './catalog';

function Drawing({ name }: { name: LogoName }) {
  switch (name) {
    case 'codex':
      // A prompt in a dark tile: the two Codex agents are both driven from a prompt.
      return (
        <svg viewBox="0 0 40 40" aria-hidden="true">
          <rect width="40" height="40" rx="10" fill="#17171a" />
          <path d="M11 14.5 17.5 20 11 25.5" fill="none" stroke="#f5f5f7" strokeWidth="3" strokeLinecap="round" strokeLinejoin="round" />
          <path d="M20.5 26h9" stroke="#7fd4ff" strokeWidth="3" strokeLinecap="round" />
        </svg>
      );
    case 'claude-desktop':
      // A window with a spark: the desktop app.
      return (
        <svg viewBox="0 0 40 40" aria-hidden="true">
          <rect x="4" y="7" width="32" height="26" rx="6" fill="#e7845e" />
          <rect x="4" y="7" width="32" height="6" rx="3" fill="#c9643f" />
          <path d="M20 16.5c.6 3 1.5 3.9 4.5 4.5-3 .6-3.9 1.5-4.5 4.5-.6-3-1.5-3.9-4.5-4.5 3-.6 3.9-1.5 4.5-4.5Z" fill="#fff7f2" />
        </svg>
      );
    case 'claude-code':
      // Angle brackets around a spark: the command-line agent.
      return (
        <svg viewBox="0 0 40 40" aria-hidden="true">
          <circle cx="20" cy="20" r="17" fill="#f3ddd0" />
          <path d="M14 13.5 8 20l6 6.5M26 13.5l6 6.5-6 6.5" fill="none" stroke="#c9643f" strokeWidth="2.8" strokeLinecap="round" strokeLinejoin="round" />
          <path d="M20 15c.5 2.6 1.4 3.5 4 4-2.6.5-3.5 1.4-4 4-.5-2.6-1.4-3.5-4-4 2.6-.5 3.5-1.4 4-4Z" fill="#c9643f" />
        </svg>
      );
    case 'gemini':
      // Two overlapping rings on a cool gradient.
      return (
        <svg viewBox="0 0 40 40" aria-hidden="true">
          <defs>
            <linearGradient id="logo-gemini" x1="0" y1="0" x2="1" y2="1">
              <stop offset="0" stopColor="#5b8def" />
              <stop offset="1" stopColor="#9b72f2" />
            </linearGradient>
          </defs>
          <rect width="40" height="40" rx="10" fill="url(#logo-gemini)" />
          <circle cx="16" cy="20" r="7" fill="none" stroke="#fff" strokeWidth="2.6" />
          <circle cx="24" cy="20" r="7" fill="none" stroke="#fff" strokeWidth="2.6" opacity=".75" />
        </svg>
      );
    case 'opencode':
      // Open square brackets.
      return (
        <svg viewBox="0 0 40 40" aria-hidden="true">
          <rect x="3" y="3" width="34" height="34" rx="9" fill="#2b2d31" />
          <path d="M16 11h-5v18h5M24 11h5v18h-5" fill="none" stroke="#e8e8ea" strokeWidth="3" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      );
    case 'openclaw':
      return <img src={pictures.openclawLogo} alt="" />;
    case 'hermes':
      return <img src={pictures.hermesAgentLogo} alt="" />;
  }
}

export function AgentLogo({ agent }: { agent: CatalogAgent }) {
  const className = agent.fullBleed ? 'agent-logo is-full-bleed' : 'agent-logo';
  return (
    <span className={className} style={{ ['--logo-scale' as string]: String(agent.logoScale) }}>
      <Drawing name={agent.logo} />
    </span>
  );
}
