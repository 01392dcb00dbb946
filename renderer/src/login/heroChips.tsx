// One hero chip per distinct logo of the agent catalog, in catalog order (the Codex app and the
// Codex CLI share one logo, so the CLI has no chip of its own).
import { agentCatalog, type LogoName } from '../agents/catalog';
import { pictures } from '../assets/pictures';
import type { HeroChip } from './HeroStage';

function rays(count: number, inner: number, outer: number): string {
  return Array.from({ length: count }, (_, i) => {
    const a = (i / count) * 2 * Math.PI;
    const x = (r: number) => (16 + Math.cos(a) * r).toFixed(2);
    const y = (r: number) => (16 + Math.sin(a) * r).toFixed(2);
    return `M${x(inner)} ${y(inner)}L${x(outer)} ${y(outer)}`;
  }).join('');
}

function Mark({ children }: { children: React.ReactNode }) {
  return (
    <svg width="28" height="28" viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

const logos: Record<LogoName, React.ReactNode> = {
  codex: (
    <Mark>
      <rect width="32" height="32" rx="9" fill="#111" />
      <path d="M10 12l5 4-5 4M17 21h6" stroke="#fff" strokeWidth="2.4" strokeLinecap="round" strokeLinejoin="round" fill="none" />
    </Mark>
  ),
  'claude-desktop': (
    <Mark>
      <path d={rays(10, 3, 13)} stroke="#d97757" strokeWidth="3.2" strokeLinecap="round" />
    </Mark>
  ),
  'claude-code': (
    <Mark>
      <rect x="1.5" y="1.5" width="29" height="29" rx="8" fill="none" stroke="#d97757" strokeWidth="2" />
      <path d={rays(8, 2.5, 9)} stroke="#d97757" strokeWidth="2.6" strokeLinecap="round" />
    </Mark>
  ),
  openclaw: <img src={pictures.openclawLogo} alt="" width={28} height={28} />,
  gemini: (
    <Mark>
      <defs>
        <linearGradient id="hero-gemini" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#4f8cff" />
          <stop offset="1" stopColor="#a86bff" />
        </linearGradient>
      </defs>
      <path d="M16 2C17 10 22 15 30 16 22 17 17 22 16 30 15 22 10 17 2 16 10 15 15 10 16 2Z" fill="url(#hero-gemini)" />
    </Mark>
  ),
  opencode: (
    <Mark>
      <rect width="32" height="32" rx="6" fill="#1b1b1f" />
      <rect x="9" y="8" width="14" height="16" fill="none" stroke="#f2f2f2" strokeWidth="2.6" />
      <rect x="12.5" y="14" width="7" height="6.5" fill="#8a8a8f" />
    </Mark>
  ),
  hermes: <img src={pictures.hermesAgentLogo} alt="" width={28} height={28} />,
};

export const heroChips: readonly HeroChip[] = agentCatalog
  .filter((agent, index) => agentCatalog.findIndex((other) => other.logo === agent.logo) === index)
  .map((agent) => ({ id: agent.id, name: agent.name, logo: logos[agent.logo] }));
