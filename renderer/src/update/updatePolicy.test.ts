import { describe, expect, it } from 'vitest';
import { parseUpdatePolicy } from './updatePolicy';

const defaults = { mode: 'none', title: '发现新版本', message: '建议升级到最新版，获得更稳定的体验。' };

describe('parseUpdatePolicy', () => {
  it.each([
    ['trims the mode; a title of blanks takes the default', { desktop_update: { mode: ' prompt ', title: '   ' } }, { ...defaults, mode: 'prompt' }],
    ['a capital letter is not a mode', { desktop_update: { mode: 'Force' } }, defaults],
    ['force with its own texts, trimmed', { desktop_update: { mode: 'force', title: ' 必须更新 ', message: ' 旧版停用 ' } }, { mode: 'force', title: '必须更新', message: '旧版停用' }],
    ['an unknown mode', { desktop_update: { mode: 'always' } }, defaults],
    ['fields that are not texts count as empty', { desktop_update: { mode: 1, title: ['x'], message: { a: 1 } } }, defaults],
    ['camelCase member when the snake one is absent', { desktopUpdate: { mode: 'prompt' } }, { ...defaults, mode: 'prompt' }],
    ['camelCase member when the snake one is null', { desktop_update: null, desktopUpdate: { mode: 'force' } }, { ...defaults, mode: 'force' }],
    ['the snake member wins when both are there', { desktop_update: { mode: 'none' }, desktopUpdate: { mode: 'force' } }, defaults],
    ['a snake member that is not an object gives the default', { desktop_update: 'force', desktopUpdate: { mode: 'force' } }, defaults],
    ['an array member', { desktop_update: [{ mode: 'force' }] }, defaults],
    ['both absent', { version: '1.0.0' }, defaults],
    ['a manifest that is not an object', 'force', defaults],
    ['no manifest', null, defaults],
    ['an array manifest', [{ desktop_update: { mode: 'force' } }], defaults],
  ])('%s', (_name, manifest, policy) => {
    expect(parseUpdatePolicy(manifest)).toEqual(policy);
  });
});
