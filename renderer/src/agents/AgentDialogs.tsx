// The dialogs of the agent flows. One is open at a time; the active agent is the one they speak of.
import { Dialog } from '../frame/Dialog';
import { useAppState, useFrame } from '../frame/FrameContext';
import { useParts } from '../page';
import { catalogAgent, openActionLabel } from './catalog';

function CheckMark() {
  return (
    <svg className="dialog-mark is-success" width="48" height="48" viewBox="0 0 48 48" aria-hidden="true">
      <circle cx="24" cy="24" r="22" fill="currentColor" opacity=".14" />
      <path d="m14.5 24.5 6.5 6.5 13-13" fill="none" stroke="currentColor" strokeWidth="3.2" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function ContactLink({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="dialog-link" onClick={onClick}>
      仍有问题？点此联系客服
    </button>
  );
}

export function AgentDialogs() {
  const state = useAppState();
  const frame = useFrame();
  const parts = useParts();
  const { dialog, activeAgentId } = state.agents;
  if (!dialog) return null;
  const agent = catalogAgent(activeAgentId);
  const busy = state.frame.busy;
  const close = () => frame.dispatch({ type: 'agents/dialogClosed' });
  const then = (next: () => void) => () => {
    close();
    next();
  };

  switch (dialog.kind) {
    case 'success':
      return (
        <Dialog title="接入成功" onClose={close} className="agent-dialog">
          <CheckMark />
          <h2 className="dialog-title">接入成功</h2>
          <p className="dialog-lead">RivuzEzeded 已成功接入 {agent.name}，快去试试吧！</p>
          <div className="dialog-buttons">
            <button type="button" className="button" onClick={close}>
              我知道了
            </button>
            <button type="button" className="button is-primary" onClick={then(() => parts.agents.open(agent))}>
              {openActionLabel(agent)}
            </button>
          </div>
        </Dialog>
      );
    case 'failure':
      return (
        <Dialog title="接入失败" onClose={close} className="agent-dialog">
          <h2 className="dialog-title">接入失败</h2>
          <p className="dialog-lead">
            接入过程中出现问题，请点击<strong>重新接入</strong>重试。
          </p>
          <div className="dialog-buttons">
            <button type="button" className="button" onClick={close}>
              关闭
            </button>
            <button type="button" className="button is-primary" disabled={busy} onClick={then(() => parts.agents.connect(agent))}>
              重新接入
            </button>
          </div>
          <ContactLink onClick={then(() => parts.header.openContactDialog())} />
        </Dialog>
      );
    case 'notDetected': {
      const title = `未检测到 ${agent.name}`;
      const retry = (
        <button type="button" className="button is-primary" disabled={busy} onClick={then(() => parts.agents.connect(agent))}>
          重新检测
        </button>
      );
      if (dialog.view === 'contact') {
        return (
          <Dialog title={title} onClose={close} className="agent-dialog">
            <h2 className="dialog-title">{title}</h2>
            <p className="dialog-lead">扫码联系客服，帮你快速解决安装问题</p>
            <img className="dialog-qr" src={parts.header.contactQrImage} alt="扫码联系客服" width={168} height={168} />
            <div className="dialog-buttons">
              <button type="button" className="button" onClick={() => frame.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'notDetected', view: 'first' } })}>
                返回
              </button>
              {retry}
            </div>
          </Dialog>
        );
      }
      return (
        <Dialog title={title} onClose={close} className="agent-dialog">
          <h2 className="dialog-title">{title}</h2>
          <p className="dialog-lead">请确认 {agent.name} 是否安装成功。若已安装请重新检测，仍有问题可联系客服。</p>
          <div className="dialog-buttons">
            {retry}
            <button type="button" className="button" disabled={busy} onClick={then(() => parts.agents.install(agent))}>
              下载应用
            </button>
          </div>
          <ContactLink onClick={() => frame.dispatch({ type: 'agents/dialogOpened', dialog: { kind: 'notDetected', view: 'contact' } })} />
        </Dialog>
      );
    }
    case 'insufficientBalance':
      return (
        <Dialog title="钱包余额不足" onClose={close} closeButton={false} className="agent-dialog">
          <h2 className="dialog-title">钱包余额不足</h2>
          <p className="dialog-lead">钱包余额不足，请先充值。</p>
          <div className="dialog-buttons">
            <button type="button" className="button" onClick={close}>
              取消
            </button>
            <button type="button" className="button is-primary" onClick={then(() => parts.header.openTopUp('open_app_balance_modal'))}>
              去充值
            </button>
          </div>
        </Dialog>
      );
    case 'disconnect': {
      const { result } = dialog;
      const disconnected = catalogAgent(result.agentId);
      const lead = result.restored ? '已恢复原配置。' : '已恢复到官方订阅套餐/初始配置状态。';
      const restart = result.needsRestart ? ` 如 ${disconnected.name} 仍显示旧状态，请退出并重新打开。` : '';
      return (
        <Dialog title="已断开 RivuzEzeded" onClose={close} className="agent-dialog">
          <h2 className="dialog-title">已断开 RivuzEzeded</h2>
          <p className="dialog-lead">{lead + restart}</p>
          <div className="dialog-buttons">
            <button type="button" className="button" onClick={close}>
              我知道了
            </button>
            <button type="button" className="button is-primary" disabled={busy} onClick={then(() => parts.agents.connect(disconnected))}>
              重新接入
            </button>
          </div>
        </Dialog>
      );
    }
    case 'localize': {
      const localizing = state.agents.localizing;
      return (
        <Dialog
          title="一键汉化 Codex"
          onClose={close}
          overlay={localizing ? 'none' : 'close'}
          closeDisabled={localizing}
          className="agent-dialog"
        >
          <LanguageMark />
          <h2 className="dialog-title">一键汉化 Codex</h2>
          <p className="dialog-lead">{localizing ? '请稍候，马上完成' : '此操作会将 Codex 的界面语言切换为中文。是否继续？'}</p>
          <div className="dialog-buttons">
            <button type="button" className="button" disabled={localizing} onClick={close}>
              取消
            </button>
            <button type="button" className="button is-primary" disabled={localizing} onClick={() => parts.agents.localize()}>
              {localizing ? '正在汉化' : '切换'}
            </button>
          </div>
        </Dialog>
      );
    }
  }
}

function LanguageMark() {
  return (
    <svg className="dialog-mark" width="48" height="48" viewBox="0 0 48 48" aria-hidden="true">
      <circle cx="24" cy="24" r="22" fill="currentColor" opacity=".08" />
      <path d="M13 15h13M19.5 12v3M23 15c-1 5-4.5 9-9.5 11M16 19.5c1.5 3 4.5 5.5 8 6.5" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
      <path d="m25 36 5.5-13L36 36M27 31.5h7" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
