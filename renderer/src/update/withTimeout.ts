// An operation raced against a time limit. At the limit the caller gets the failure text (a plain
// string, like every failure of the core); the operation keeps running and whatever it settles with
// later is dropped.
import { systemClock, type Clock } from '../frame/clock';

export function withTimeout<T>(
  operation: Promise<T>,
  limitMs: number,
  text: string,
  clock: Pick<Clock, 'setTimeout' | 'clearTimeout'> = systemClock,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = clock.setTimeout(() => reject(text), limitMs);
    operation.then(
      (value) => {
        clock.clearTimeout(timer);
        resolve(value);
      },
      (reason: unknown) => {
        clock.clearTimeout(timer);
        reject(reason);
      },
    );
  });
}
