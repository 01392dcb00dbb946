// The top bar's button while a release is known, whatever the manifest's mode.
import { useAppState } from '../frame/FrameContext';
import { useParts } from '../page';
import './update.css';
import { UpArrowIcon } from '../header/icons';
import { updateTexts } from './updateTexts';

export interface UpdateButtonViewProps {
  version: string;
  installing: boolean;
  onInstall(): void;
}

export function UpdateButtonView({ version, installing, onInstall }: UpdateButtonViewProps) {
  return (
    <button type="button" className="update-button" disabled={installing} onClick={onInstall}>
      <UpArrowIcon width={14} height={14} />
      {installing ? updateTexts.installing : `更新 v${version}`}
    </button>
  );
}

export function UpdateButton() {
  const { update } = useParts();
  const { update: state } = useAppState();
  if (!state.info) return null;
  return <UpdateButtonView version={state.info.version} installing={state.installing} onInstall={() => void update.install()} />;
}
