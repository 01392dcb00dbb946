import { motion, useReducedMotion } from 'motion/react';
import { useEffect, useRef, useState } from 'react';
import { AgentLogo } from './AgentLogo';
import { openActionLabel, type CatalogAgent } from './catalog';
import { formatInstallCount } from './formatInstallCount';
import type { RowView } from './rowView';

export const rowSpring = { type: 'spring', stiffness: 520, damping: 38, mass: 0.9 } as const;

export interface MenuItem {
  label: string;
  danger?: boolean;
  onSelect: () => void;
}

interface AgentRowProps {
  agent: CatalogAgent;
  view: RowView;
  busy: boolean;
  onAction: () => void;
  menu: MenuItem[];
}

function Spinner() {
  return <span className="agent-spinner" aria-hidden="true" />;
}

// A dash running around the logo tile while the row works.
function WorkingRing() {
  return (
    <svg className="agent-ring" viewBox="0 0 52 52" aria-hidden="true">
      <rect x="1.5" y="1.5" width="49" height="49" rx="14" pathLength="100" />
    </svg>
  );
}

function Caret() {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
      <path d="M2.5 4.5 6 8l3.5-3.5" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

// The split button of a connected row: open on the main part, the other actions in the menu.
function SplitButton({ agent, busy, onAction, menu }: Omit<AgentRowProps, 'view'>) {
  const [open, setOpen] = useState(false);
  const area = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return undefined;
    const outside = (event: MouseEvent) => {
      if (!area.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);
  return (
    <div className="agent-split" ref={area}>
      <button type="button" className="agent-button is-primary agent-split-main" disabled={busy} onClick={onAction}>
        {openActionLabel(agent)}
      </button>
      <button
        type="button"
        className="agent-button is-primary agent-split-caret"
        aria-label="更多操作"
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={busy}
        onClick={() => setOpen((shown) => !shown)}
      >
        <Caret />
      </button>
      {open && (
        <div className="agent-menu" role="menu">
          {menu.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              className={item.danger ? 'agent-menu-item is-danger' : 'agent-menu-item'}
              onClick={() => {
                setOpen(false);
                item.onSelect();
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function AgentRow({ agent, view, busy, onAction, menu }: AgentRowProps) {
  const reduceMotion = useReducedMotion();
  const subline = view.status ?? (agent.supported && agent.installs !== null ? formatInstallCount(agent.installs) : null);
  return (
    <motion.li
      layout="position"
      transition={reduceMotion ? { duration: 0 } : rowSpring}
      className="agent-row"
      data-agent={agent.id}
      data-phase={view.phase}
    >
      <div className="agent-tile">
        <AgentLogo agent={agent} />
        {view.working && <WorkingRing />}
      </div>
      <div className="agent-text">
        <div className="agent-name-line">
          <strong className="agent-name">{agent.name}</strong>
          {view.notInstalledHint && <span className="agent-hint">未检测到，请先安装</span>}
        </div>
        {subline && <span className={view.status ? 'agent-status' : 'agent-installs'}>{subline}</span>}
        {view.working && (
          <div className="agent-progress">
            <div className="agent-track">
              <div className="agent-track-fill" style={{ width: `${view.percent}%` }} />
            </div>
            <span className="agent-percent">{view.percent}%</span>
          </div>
        )}
      </div>
      <div className="agent-actions">
        {!agent.supported ? (
          <button type="button" className="agent-button" disabled>
            即将支持
          </button>
        ) : view.phase === 'installed' ? (
          <SplitButton agent={agent} busy={busy} onAction={onAction} menu={menu} />
        ) : (
          <button type="button" className="agent-button is-primary" disabled={view.working || busy} onClick={onAction}>
            {view.working && <Spinner />}
            {view.label}
          </button>
        )}
      </div>
    </motion.li>
  );
}
