// The bar across the top of the main view: brand and update button on the left; invite, contact and
// the account menu on the right.
import './header.css';
import { useEffect, useRef, type ReactNode } from 'react';
import { pictures } from '../assets/pictures';
import { useAppState } from '../frame/FrameContext';
import { useParts } from '../page';
import { UpdateButton } from '../update/UpdateButton';
import { BrandMark, HeadsetIcon } from './icons';
import { UserMenu } from './UserMenu';

export interface TopBarProps {
  updateButton?: ReactNode;
  inviteEngaged: boolean;
  onInvite(): void;
  onContact(): void;
  menuOpen: boolean;
  onToggleMenu(): void;
  onCloseMenu(): void;
  menu: ReactNode;
}

export function TopBarView(props: TopBarProps) {
  const { menuOpen, onCloseMenu } = props;
  const accountRef = useRef<HTMLDivElement>(null);

  // A press anywhere beside the open menu (and its avatar) closes it.
  useEffect(() => {
    if (!menuOpen) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target;
      if (target instanceof Node && accountRef.current?.contains(target)) return;
      onCloseMenu();
    };
    document.addEventListener('pointerdown', onPointerDown);
    return () => document.removeEventListener('pointerdown', onPointerDown);
  }, [menuOpen, onCloseMenu]);

  return (
    <header className="top-bar">
      <div className="top-bar__brand">
        <BrandMark />
        <span className="top-bar__wordmark">Velto</span>
        {props.updateButton}
      </div>
      <div className="top-bar__actions">
        <button
          type="button"
          className={`top-bar__invite ${props.inviteEngaged ? 'is-engaged' : 'is-fresh'}`}
          title="邀请好友得返现"
          onClick={props.onInvite}
        >
          <img className="top-bar__gift" src={pictures.gift} alt="" width={20} height={20} />
          <span>邀请返现</span>
        </button>
        <button type="button" className="top-bar__button" aria-label="联系客服" title="遇到问题？联系客服" onClick={props.onContact}>
          <HeadsetIcon />
          <span>客服</span>
        </button>
        <div className="top-bar__account" ref={accountRef}>
          <button
            type="button"
            className="top-bar__avatar"
            aria-label="账户菜单"
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={props.onToggleMenu}
          >
            <img src={pictures.avatarDefault} alt="" width={32} height={32} />
          </button>
          {menuOpen && props.menu}
        </div>
      </div>
    </header>
  );
}

export function TopBar() {
  const { header } = useParts();
  const state = useAppState();
  const username = state.frame.account?.username || null;
  return (
    <TopBarView
      updateButton={<UpdateButton />}
      inviteEngaged={header.inviteEngaged}
      onInvite={header.invite}
      onContact={header.openContactDialog}
      menuOpen={state.header.userMenuOpen}
      onToggleMenu={header.toggleUserMenu}
      onCloseMenu={header.closeUserMenu}
      menu={
        <UserMenu
          username={username}
          copied={state.header.nameCopied}
          onCopyName={header.copyAccountName}
          onDashboard={() => header.openSitePath('/dashboard')}
          onAbout={header.openAbout}
          onContact={header.openContactDialog}
          onLogout={header.logout}
        />
      }
    />
  );
}
