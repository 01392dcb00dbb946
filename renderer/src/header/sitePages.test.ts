import { describe, expect, it } from 'vitest';
import { siteFallbackUrl, sitePageOptions } from './sitePages';

const site = 'https://veltorouter.com/';

describe('sitePageOptions', () => {
  it.each([
    ['a full account', { authToken: 't', userId: 'u1', username: 'neo' }, { authToken: 't', userId: 'u1', username: 'neo' }],
    ['the user id stands in for a missing name', { authToken: 't', userId: 'u1' }, { authToken: 't', userId: 'u1', username: 'u1' }],
    ['empty members are left out', { authToken: '', userId: '', username: '' }, {}],
    ['no account', null, {}],
  ])('%s', (_name, account, extra) => {
    expect(sitePageOptions(site, '/share', account)).toEqual({ siteUrl: site, path: '/share', ...extra });
  });
});

describe('siteFallbackUrl', () => {
  it.each([
    ['/share', 'https://veltorouter.com/share'],
    ['/dashboard?buy=1', 'https://veltorouter.com/dashboard?buy=1'],
    ['/#live-discounts', 'https://veltorouter.com/#live-discounts'],
  ])('%s', (path, url) => {
    expect(siteFallbackUrl(site, path)).toBe(url);
  });
});
