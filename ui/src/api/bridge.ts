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

/** Calls a native command. Without the bridge object this rejects; callers decide what that means. */
export async function invokeBridge<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<T> {
  const sent: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(args)) {
    if (value !== undefined) sent[name] = value;
  }
  // Accessed without a presence test on purpose: a missing bridge is a failed call.
  return (await (window.__QUORVEL_BRIDGE__ as BridgeObject).invoke(command, sent, options)) as T;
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
