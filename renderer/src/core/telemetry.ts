// Usage events: the page builds each event's whole payload and hands it to the core, which posts it
// to the service. Sending never waits and never fails the caller.
import type { LoginResult } from './records';
import { storageKeys, type PageStorage } from './storage';

export const TELEMETRY_CLIENT = 'zovadezadez-edizuzo';
export const TELEMETRY_CLIENT_VERSION = '0.1.3';

export type PropertyValue = string | number | boolean | null | readonly string[];
export type EventProperties = Readonly<Record<string, PropertyValue>>;

export interface TelemetryUser {
  userId: string | null;
  authState: 'authenticated' | 'anonymous';
  subscriptionType: string | null;
  hasPaidLocalClaudeOauth: null;
}

export interface DeviceInfo {
  platform: string;
  browserName: string;
  browserVersion: string;
  language: string;
  deviceClass: 'desktop';
  isMobile: false;
  isWeChat: false;
}

export interface TelemetryPayload {
  eventId: string;
  event: string;
  timestamp: string;
  client: string;
  clientVersion: string;
  deviceId: string;
  user: TelemetryUser;
  deviceInfo: DeviceInfo;
  properties: Record<string, PropertyValue>;
}

// What the payload reads from the webview; injected so that tests fix it.
export interface TelemetryEnvironment {
  now(): Date;
  // A random version 4 UUID, or undefined when the webview has no generator.
  randomUuid(): string | undefined;
  random(): number;
  navigator: { platform?: string; userAgent?: string; appVersion?: string; language?: string };
  storage: PageStorage;
}

export function telemetryUser(account: LoginResult | null | undefined): TelemetryUser {
  const userId = account?.userId ?? null;
  return {
    userId,
    authState: userId ? 'authenticated' : 'anonymous',
    subscriptionType: account?.billingMode ?? null,
    hasPaidLocalClaudeOauth: null,
  };
}

export function browserNameOf(userAgent: string): string {
  if (userAgent.includes('Edg/')) return 'edge';
  if (userAgent.includes('Chrome/')) return 'chrome';
  if (userAgent.includes('Safari/')) return 'safari';
  if (userAgent.includes('Firefox/')) return 'firefox';
  return 'unknown';
}

// A UUID from the webview, or the time in base 36, "-" and up to ten random base-36 characters.
export function uniqueId(env: Pick<TelemetryEnvironment, 'now' | 'randomUuid' | 'random'>): string {
  const uuid = env.randomUuid();
  if (uuid) return uuid;
  const random = env.random().toString(36).slice(2, 12);
  return `${env.now().getTime().toString(36)}-${random}`;
}

// The stored device id, or a new one that is stored; a new one for every event when the storage
// cannot keep it.
export function deviceId(env: Pick<TelemetryEnvironment, 'now' | 'randomUuid' | 'random' | 'storage'>): string {
  const stored = env.storage.read(storageKeys.deviceId);
  if (stored) return stored;
  const made = `dev_${uniqueId(env)}`;
  env.storage.write(storageKeys.deviceId, made);
  return made;
}

export function deviceInfoOf(nav: TelemetryEnvironment['navigator']): DeviceInfo {
  return {
    platform: nav.platform ?? '',
    browserName: browserNameOf(nav.userAgent ?? ''),
    browserVersion: nav.appVersion ?? '',
    language: nav.language ?? '',
    deviceClass: 'desktop',
    isMobile: false,
    isWeChat: false,
  };
}

export function buildTelemetryPayload(
  env: TelemetryEnvironment,
  event: string,
  user: TelemetryUser | undefined,
  properties: EventProperties | undefined,
): TelemetryPayload {
  return {
    eventId: `evt_${uniqueId(env)}`,
    event,
    timestamp: env.now().toISOString(),
    client: TELEMETRY_CLIENT,
    clientVersion: TELEMETRY_CLIENT_VERSION,
    deviceId: deviceId(env),
    user: user ?? telemetryUser(null),
    deviceInfo: deviceInfoOf(env.navigator),
    properties: { ...properties },
  };
}

export function browserTelemetryEnvironment(storage: PageStorage): TelemetryEnvironment {
  const cryptoSource = typeof crypto !== 'undefined' ? crypto : undefined;
  return {
    now: () => new Date(),
    randomUuid: () => (typeof cryptoSource?.randomUUID === 'function' ? cryptoSource.randomUUID() : undefined),
    random: Math.random,
    navigator: typeof navigator !== 'undefined' ? navigator : {},
    storage,
  };
}

// What every app event reports about the page at the moment it is sent.
export interface AppEventContext {
  account: LoginResult | null;
  activeAgentId: string;
  // The active agent's stored phase; "idle" when none is stored.
  agentPhase: string;
}

export function appEventProperties(context: AppEventContext, properties: EventProperties | undefined): EventProperties {
  return { routerEnv: 'prod', agentPhase: context.agentPhase, activeAgentId: context.activeAgentId, ...properties };
}

export interface Telemetry {
  // Sends one event with the given user block (none: anonymous) and exactly these properties.
  sendTelemetry(event: string, user: TelemetryUser | undefined, properties?: EventProperties): void;
  // Sends one event as the current user, with the page's standard properties before its own.
  sendAppEvent(event: string, properties?: EventProperties): void;
}

export type TrackEvent = (siteUrl: string, payload: TelemetryPayload) => Promise<unknown>;

export function createTelemetry(
  env: TelemetryEnvironment,
  siteUrl: string,
  track: TrackEvent,
  context: () => AppEventContext,
): Telemetry {
  const sendTelemetry: Telemetry['sendTelemetry'] = (event, user, properties) => {
    try {
      track(siteUrl, buildTelemetryPayload(env, event, user, properties)).catch(() => undefined);
    } catch {
      // Telemetry never disturbs the page.
    }
  };
  return {
    sendTelemetry,
    sendAppEvent(event, properties) {
      const now = context();
      sendTelemetry(event, telemetryUser(now.account), appEventProperties(now, properties));
    },
  };
}
