// Renders the whole page as the program does (strict mode included) against a fake core and clock.
import { render } from '@testing-library/react';
import { StrictMode } from 'react';
import { App } from '../App';
import { createFrame, type Frame, type PageDeps } from '../frame/frame';
import { createAppStore } from '../frame/store';
import type { PageStorage } from '../core/storage';
import { createFakeClock, type FakeClock } from './fakeClock';
import { createFakeCore, type FakeAnswer, type FakeCore } from './fakeCore';

export function memoryStorage(): PageStorage & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return { map, read: (key) => map.get(key) ?? null, write: (key, value) => (map.set(key, value), true) };
}

export interface RenderedPage {
  core: FakeCore;
  clock: FakeClock;
  frame: Frame;
  unmount(): void;
}

export function renderPage(
  answers: Record<string, FakeAnswer> = {},
  deps: Partial<PageDeps> & { core?: FakeCore } = {},
): RenderedPage {
  const core = deps.core ?? createFakeCore(answers);
  const clock = createFakeClock();
  const frame = createFrame(createAppStore(), {
    invoke: core.invoke,
    storage: memoryStorage(),
    clock,
    navigatorPlatform: 'Win32',
    ...deps,
  });
  const view = render(
    <StrictMode>
      <App frame={frame} />
    </StrictMode>,
  );
  return { core, clock, frame, unmount: view.unmount };
}
