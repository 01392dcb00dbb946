// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { useOnceEffect } from './useOnceEffect';

afterEach(cleanup);

function Probe({ id, runs }: { id: string | null; runs: { key: string; isCurrent: () => boolean }[] }) {
  useOnceEffect(id, (isCurrent) => runs.push({ key: id ?? '', isCurrent }));
  return null;
}

describe('useOnceEffect', () => {
  it('runs once per key under strict mode, and a run stays current until the key changes', () => {
    const runs: { key: string; isCurrent: () => boolean }[] = [];
    const { rerender, unmount } = render(
      <StrictMode>
        <Probe id="a" runs={runs} />
      </StrictMode>,
    );
    expect(runs.map((r) => r.key)).toEqual(['a']);
    expect(runs[0]!.isCurrent()).toBe(true);
    rerender(
      <StrictMode>
        <Probe id="b" runs={runs} />
      </StrictMode>,
    );
    expect(runs.map((r) => r.key)).toEqual(['a', 'b']);
    expect(runs[0]!.isCurrent()).toBe(false);
    expect(runs[1]!.isCurrent()).toBe(true);
    rerender(
      <StrictMode>
        <Probe id={null} runs={runs} />
      </StrictMode>,
    );
    expect(runs).toHaveLength(2);
    expect(runs[1]!.isCurrent()).toBe(false);
    rerender(
      <StrictMode>
        <Probe id="b" runs={runs} />
      </StrictMode>,
    );
    expect(runs.map((r) => r.key)).toEqual(['a', 'b', 'b']);
    unmount();
    expect(runs[2]!.isCurrent()).toBe(false);
  });
});
