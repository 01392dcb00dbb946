// Pages of the service's site that the header opens, and the arguments the core wants for them.

export type SitePage = 'dashboard_buy' | 'share' | 'dashboard' | 'discount_chart';

export const sitePaths: Readonly<Record<SitePage, string>> = {
  dashboard_buy: '/dashboard?buy=1',
  share: '/share',
  dashboard: '/dashboard',
  discount_chart: '/#live-discounts',
};

export interface SiteAccountLike {
  authToken?: string | null | undefined;
  userId?: string | null | undefined;
  username?: string | null | undefined;
}

export interface SitePageOptions {
  siteUrl: string;
  path: string;
  authToken?: string;
  userId?: string;
  username?: string;
}

function present(value: string | null | undefined): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

// The account's token, id and name ride along so that the site can sign the user in through its
// bridge page; each is left out when the account lacks it.
export function sitePageOptions(siteUrl: string, path: string, account: SiteAccountLike | null | undefined): SitePageOptions {
  const options: SitePageOptions = { siteUrl, path };
  const authToken = present(account?.authToken);
  const userId = present(account?.userId);
  const username = present(account?.username) ?? userId;
  if (authToken) options.authToken = authToken;
  if (userId) options.userId = userId;
  if (username) options.username = username;
  return options;
}

// The plain page address, for the webview to open itself when the core could not.
export function siteFallbackUrl(siteUrl: string, path: string): string {
  return new URL(path.replace(/^\/+/, ''), siteUrl).toString();
}
