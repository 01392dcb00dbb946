// The two views' frames. The view Parts' components go into their slots; the frame adds the drag
// strip, the banner's place on the main card and the aurora band.
import type { ReactNode } from 'react';
import { pictures } from '../assets/pictures';
import { PageBanner } from './Banner';
import { DragStrip } from './DragStrip';
import { useAppState, useFrame } from './FrameContext';

export function LoginView({ children }: { children: ReactNode }) {
  const frame = useFrame();
  return (
    <div className="view view-login" data-view="login">
      <DragStrip startDragging={frame.shell.startDragging} />
      <div className="shell shell-login">{children}</div>
    </div>
  );
}

export interface MainViewSlots {
  topBar: ReactNode;
  balanceRow: ReactNode;
  agentList: ReactNode;
  dialogs: ReactNode;
}

export function MainView({ topBar, balanceRow, agentList, dialogs }: MainViewSlots) {
  const frame = useFrame();
  const { frame: state } = useAppState();
  return (
    <div className="view view-main" data-view="main">
      <DragStrip startDragging={frame.shell.startDragging} />
      <div className="shell shell-main">
        <div className="aurora-band" style={{ backgroundImage: `url(${pictures.walletBg})` }} aria-hidden="true" />
        {topBar}
        <div className="main-scroll">
          {balanceRow}
          <section className="main-card">
            <PageBanner banner={state.banner} onClose={frame.clearBanner} />
            {agentList}
          </section>
        </div>
      </div>
      {dialogs}
    </div>
  );
}
