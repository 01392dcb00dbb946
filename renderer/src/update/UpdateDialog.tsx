// The update dialog: the release the manifest asks for, then, once installed, the way to restart.
import { pictures } from '../assets/pictures';
import { Dialog } from '../frame/Dialog';
import { useAppState } from '../frame/FrameContext';
import { useParts } from '../page';
import './update.css';
import type { UpdateState } from './updateState';
import { updateTexts } from './updateTexts';
import { canPutOff } from './useUpdate';

export interface UpdateDialogViewProps {
  state: UpdateState;
  onInstall(): void;
  onPutOff(): void;
  onRestart(): void;
}

export function UpdateDialogView({ state, onInstall, onPutOff, onRestart }: UpdateDialogViewProps) {
  const { info, installed, installing } = state;
  if (!info) return null;
  const title = installed ? updateTexts.installedTitle : info.policy.title;
  const lead = installed ? updateTexts.installedLead : info.policy.message;
  const notes = installed ? updateTexts.installedNotes : info.notes;
  const deferrable = canPutOff(state);
  return (
    <Dialog
      title={title}
      closeButton={false}
      overlay={deferrable && !installing ? onPutOff : 'none'}
      className="update-dialog"
    >
      <img className="update-dialog__hero" src={pictures.updateHero} alt="" />
      <div className="update-dialog__body">
        <div className="update-dialog__heading">
          <h2 className="update-dialog__title">{title}</h2>
          <span className="update-dialog__version">v{info.version}</span>
        </div>
        <p className="update-dialog__lead">{lead}</p>
        {notes.trim() !== '' && <p className="update-dialog__notes">{notes}</p>}
        <div className="update-dialog__actions">
          {deferrable && (
            <button type="button" className="update-dialog__later" disabled={installing} onClick={onPutOff}>
              {updateTexts.later}
            </button>
          )}
          {installed ? (
            <button type="button" className="update-dialog__main" onClick={onRestart}>
              {updateTexts.restart}
            </button>
          ) : (
            <button type="button" className="update-dialog__main" disabled={installing} onClick={onInstall}>
              {installing ? updateTexts.installing : updateTexts.install}
            </button>
          )}
        </div>
      </div>
    </Dialog>
  );
}

export function UpdateDialog() {
  const { update } = useParts();
  const { update: state } = useAppState();
  if (!state.info || !state.dialogOpen) return null;
  return (
    <UpdateDialogView
      state={state}
      onInstall={() => void update.install()}
      onPutOff={update.putOff}
      onRestart={() => void update.restart()}
    />
  );
}
