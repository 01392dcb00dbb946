// @vitest-environment jsdom
// The update operations on a bare frame, for sequences the page reaches only over several visits to
// the main view.
import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { guardedStorage } from '../core/storage';
import { createFrame } from '../frame/frame';
import { createAppStore } from '../frame/store';
import type { PartsLink } from '../page';
import { createFakeCore } from '../testing/fakeCore';
import { useUpdatePart } from './useUpdate';

function release(version: string, mode: string) {
  return { rid: 1, version, notes: '', rawJson: { desktop_update: { mode } } };
}

describe('update state over several checks', () => {
  it('a release that vanished at install leaves the dialog closed for a later silent release', async () => {
    const fake = createFakeCore({ 'update.check': release('1.2.0', 'prompt') });
    const frame = createFrame(createAppStore(), { invoke: fake.invoke, storage: guardedStorage(() => null) });
    const { result } = renderHook(() => useUpdatePart(frame, { current: {} } as PartsLink));
    await result.current.checkOnMainEntry();
    expect(frame.getState().update.dialogOpen).toBe(true);
    fake.answer('update.check', null);
    await result.current.install();
    expect(frame.getState().update).toMatchObject({ info: null, dialogOpen: false, installing: false });
    fake.answer('update.check', release('1.2.1', 'none'));
    await result.current.checkOnMainEntry();
    expect(frame.getState().update).toMatchObject({ info: { version: '1.2.1' }, dialogOpen: false });
  });

  it('a second check while one runs is ignored', async () => {
    const fake = createFakeCore();
    fake.hold('update.check');
    const frame = createFrame(createAppStore(), { invoke: fake.invoke, storage: guardedStorage(() => null) });
    const { result } = renderHook(() => useUpdatePart(frame, { current: {} } as PartsLink));
    const first = result.current.checkOnMainEntry();
    void result.current.checkOnMainEntry();
    const held = fake.held('update.check');
    expect(held).toHaveLength(1);
    held[0]!.resolve(release('1.2.0', 'force'));
    await first;
    expect(frame.getState().update).toMatchObject({ checking: false, dialogOpen: true, info: { policy: { mode: 'force' } } });
  });
});
