// What the release manifest asks the page to do about a new version.

export type UpdateMode = 'prompt' | 'force' | 'none';

export interface UpdatePolicy {
  mode: UpdateMode;
  title: string;
  message: string;
}

export const defaultUpdatePolicy: Readonly<UpdatePolicy> = {
  mode: 'none',
  title: '发现新版本',
  message: '建议升级到最新版，获得更稳定的体验。',
};

const modes: readonly string[] = ['prompt', 'force', 'none'];

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function trimmedText(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function policyMember(manifest: unknown): unknown {
  if (!isPlainObject(manifest)) return undefined;
  const snake = manifest['desktop_update'];
  return snake === undefined || snake === null ? manifest['desktopUpdate'] : snake;
}

export function parseUpdatePolicy(manifest: unknown): UpdatePolicy {
  const member = policyMember(manifest);
  if (!isPlainObject(member)) return { ...defaultUpdatePolicy };
  const mode = trimmedText(member['mode']);
  return {
    mode: modes.includes(mode) ? (mode as UpdateMode) : defaultUpdatePolicy.mode,
    title: trimmedText(member['title']) || defaultUpdatePolicy.title,
    message: trimmedText(member['message']) || defaultUpdatePolicy.message,
  };
}
