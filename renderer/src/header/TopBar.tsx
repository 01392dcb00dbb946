// The main view's top bar. Placeholder until the header is built.
import { UpdateButton } from '../update/UpdateButton';

export function TopBar() {
  return (
    <header className="top-bar">
      <span className="wordmark top-bar-wordmark">Velto</span>
      <UpdateButton />
    </header>
  );
}
