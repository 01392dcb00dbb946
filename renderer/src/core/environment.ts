// The production deployment the page talks to. The pair must be the one the core's own mapping
// gives for the site address (site host -> its "api." host).
export const prodEnvironment = {
  name: 'prod',
  siteUrl: 'https://veltorouter.com/',
  apiBaseUrl: 'https://api.veltorouter.com/v1',
} as const;

export type PlatformName = 'win32' | 'linux' | 'darwin' | 'unknown';

// The platform the webview reports, in the names the core and the telemetry use.
export function platformNameOf(navigatorPlatform: string): PlatformName {
  const text = navigatorPlatform.toLowerCase();
  if (text.includes('win')) return 'win32';
  if (text.includes('mac')) return 'darwin';
  if (text.includes('linux')) return 'linux';
  return 'unknown';
}
