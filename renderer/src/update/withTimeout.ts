// An operation raced against a time limit. At the limit the caller gets the failure text (a plain
// string, like every failure of the core); the operation keeps running and whatever it settles with
// later is dropped.

export function withTimeout<T>(operation: Promise<T>, limitMs: number, text: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(text), limitMs);
    operation.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (reason: unknown) => {
        clearTimeout(timer);
        reject(reason);
      },
    );
  });
}
