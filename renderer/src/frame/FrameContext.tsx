import { createContext, useContext, useSyncExternalStore } from 'react';
import type { AppState } from '../appState';
import type { Frame } from './frame';

export const FrameContext = createContext<Frame | null>(null);

export function useFrame(): Frame {
  const frame = useContext(FrameContext);
  if (!frame) throw new Error('useFrame outside the page frame');
  return frame;
}

// The page-wide state; the component renders again whenever it changes.
export function useAppState(): AppState {
  const frame = useFrame();
  return useSyncExternalStore(frame.subscribe, frame.getState);
}
