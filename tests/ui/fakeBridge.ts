// The one fake of the native bridge for every TypeScript test (component, service and browser
// tests): it answers as the native dispatcher does, over an in-memory credential store. Unknown
// commands, missing arguments and addresses outside the opener's scope reject with the native texts.
import type { BridgeObject } from '../../ui/src/api/bridge';

export const refreshTokenKey = 'accel.desktop.refreshToken';

export interface BridgeCall {
  command: string;
  args: Record<string, unknown>;
  /** Address of the frame that made the call, where the test knows it. */
  from: string;
}

function text(args: Record<string, unknown>, name: string): string {
  const value = args[name];
  if (value === undefined || value === null) throw new Error(`Missing argument ${name}`);
  if (typeof value !== 'string') throw new Error(`Invalid argument ${name}: expected a string`);
  return value;
}

export class FakeBridge {
  readonly secrets: Map<string, string>;
  readonly calls: BridgeCall[] = [];
  /** Commands that reject as an unreachable store or a failed shell would. */
  readonly failing = new Set<string>();

  constructor(secrets?: Record<string, string> | Map<string, string>) {
    this.secrets = secrets instanceof Map ? secrets : new Map(Object.entries(secrets ?? {}));
  }

  get openedUrls(): string[] {
    return this.calls.filter((c) => c.command === 'plugin:opener|open_url').map((c) => String(c.args.url));
  }

  get refreshToken(): string | undefined {
    return this.secrets.get(refreshTokenKey);
  }

  /** One call as the native side runs it: the result, or a thrown Error with the native text. */
  handle(command: string, args: Record<string, unknown> = {}, from = ''): unknown {
    this.calls.push({ command, args, from });
    if (this.failing.has(command)) throw new Error(`${command} failed`);
    switch (command) {
      case 'plugin:opener|open_url': {
        const url = text(args, 'url');
        const allowed = args.with === undefined && /^(mailto:|tel:|http:\/\/|https:\/\/)/.test(url);
        if (!allowed)
          throw new Error(
            `Not allowed to open url ${url}${args.with !== undefined ? ` with ${String(args.with)}` : ''}`,
          );
        return null;
      }
      case 'secret_get':
        return this.secrets.get(text(args, 'key')) ?? null;
      case 'secret_set':
        this.secrets.set(text(args, 'key'), text(args, 'value'));
        return null;
      case 'secret_delete':
        this.secrets.delete(text(args, 'key'));
        return null;
      case 'session_hold':
        if (typeof args.held !== 'boolean') throw new Error('Invalid argument held: expected a boolean');
        return null;
      default:
        throw new Error(`Command ${command} not found`);
    }
  }

  /** The page-side object, as the shell installs it; calls answer asynchronously. */
  pageObject(): BridgeObject {
    return { invoke: async (command, args) => this.handle(command, args) };
  }

  /** Installs the page-side object on the test document's window. */
  install(): this {
    window.__QUORVEL_BRIDGE__ = this.pageObject();
    return this;
  }
}
