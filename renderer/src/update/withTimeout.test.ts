import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { withTimeout } from './withTimeout';

function held<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe('withTimeout', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('answers the result that comes within the limit and leaves no timer', async () => {
    const op = held<string>();
    const raced = withTimeout(op.promise, 12000, '检查更新超时');
    await vi.advanceTimersByTimeAsync(11999);
    op.resolve('ok');
    await expect(raced).resolves.toBe('ok');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('passes the operation own failure through', async () => {
    const op = held<string>();
    const raced = withTimeout(op.promise, 12000, '检查更新超时');
    op.reject('boom');
    await expect(raced).rejects.toBe('boom');
  });

  it('fails with the text at the limit and drops the late result', async () => {
    const op = held<string>();
    const raced = withTimeout(op.promise, 600000, '下载更新超时');
    const settled = raced.then(
      (value) => ({ value }),
      (reason: unknown) => ({ reason }),
    );
    await vi.advanceTimersByTimeAsync(599999);
    let early = false;
    void settled.then(() => (early = true));
    await Promise.resolve();
    expect(early).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    op.resolve('late');
    await expect(settled).resolves.toEqual({ reason: '下载更新超时' });
  });
});
