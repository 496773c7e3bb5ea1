export interface BridgeObject {
  invoke(command: string, args: Record<string, unknown>, options?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __QUORVEL_BRIDGE__?: BridgeObject;
  }
}

function bridgeObject(): BridgeObject | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUORVEL_BRIDGE__;
}

/**
 * Each native command with its arguments and result, declared once. The native contract test reads
 * the argument names from here and checks them against what the handlers read, so keep each command
 * an `args` object type of plain members and a `result`.
 */
export interface BridgeSchema {
  'plugin:opener|open_url': { args: { url: string; with?: string }; result: null };
  secret_get: { args: { key: string }; result: string | null };
  secret_set: { args: { key: string; value: string }; result: null };
  secret_delete: { args: { key: string }; result: null };
  session_hold: { args: { held: boolean }; result: null };
}

export type BridgeCommand = keyof BridgeSchema;
export type BridgeArgs<C extends BridgeCommand> = BridgeSchema[C]['args'];
export type BridgeResult<C extends BridgeCommand> = BridgeSchema[C]['result'];

/** Calls a native command. Without the bridge object this rejects; callers decide what that means. */
export async function invokeBridge<C extends BridgeCommand>(
  command: C,
  args: BridgeArgs<C>,
  options?: unknown,
): Promise<BridgeResult<C>> {
  const sent: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(args ?? {})) {
    if (value !== undefined) sent[name] = value;
  }
  // Accessed without a presence test on purpose: a missing bridge is a failed call.
  return (await (window.__QUORVEL_BRIDGE__ as BridgeObject).invoke(command, sent, options)) as BridgeResult<C>;
}

/** Opens an address in the default browser, or in a new browsing context when that is impossible. */
export async function openExternal(url: string): Promise<void> {
  if (bridgeObject()) {
    try {
      await invokeBridge('plugin:opener|open_url', { url, with: undefined });
      return;
    } catch {
      // fall through to the web view's own handling
    }
  }
  try {
    window.open(url, '_blank', 'noopener');
  } catch {
    // never fails
  }
}
