// The account menu under the avatar.
import { CopyIcon } from './icons';

export interface UserMenuProps {
  username: string | null;
  copied: boolean;
  onCopyName(): void;
  onDashboard(): void;
  onAbout(): void;
  onContact(): void;
  onLogout(): void;
}

export function UserMenu(props: UserMenuProps) {
  const { username } = props;
  return (
    <div className="user-menu" role="menu">
      <button
        type="button"
        role="menuitem"
        className="user-menu__name"
        title="点击复制账号名"
        aria-label={username ? `复制账号名：${username}` : '复制账号名'}
        onClick={props.onCopyName}
      >
        <strong>{username ?? '已登录'}</strong>
        <span className="user-menu__copy">
          <CopyIcon width={12} height={12} />
          {props.copied ? '已复制' : '复制'}
        </span>
      </button>
      <div className="user-menu__rule" role="separator" />
      <button type="button" role="menuitem" className="user-menu__item" onClick={props.onDashboard}>
        控制台
      </button>
      <button type="button" role="menuitem" className="user-menu__item" onClick={props.onAbout}>
        关于 RivuzEzeded
      </button>
      <button type="button" role="menuitem" className="user-menu__item" onClick={props.onContact}>
        联系客服
      </button>
      <div className="user-menu__rule" role="separator" />
      <button type="button" role="menuitem" className="user-menu__item is-danger" onClick={props.onLogout}>
        退出账号
      </button>
    </div>
  );
}
