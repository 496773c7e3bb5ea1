export type ConnectionStatus = 'disconnected' | 'connecting' | 'connected' | 'disconnecting';

export interface ConnectionSnapshot {
  readonly status: ConnectionStatus;
  readonly activeNodeId: string | null;
  readonly connectedAt: number | null;
  readonly latencyMs: number | null;
  readonly downRate: number;
  readonly upRate: number;
  readonly totalBytes: number;
  readonly error: string | null;
}

export interface DemoNode {
  readonly id: string;
  readonly name: string;
  readonly region: string;
  readonly cc: string;
  readonly tier: 'free' | 'vip';
  readonly load: number;
}

export type RouteMode = 'smart' | 'global';

export interface ConnectOptions {
  nodeId: string | null;
  mode: RouteMode;
}

const node = (id: string, name: string, region: string, cc: string, tier: DemoNode['tier'], load: number): DemoNode =>
  Object.freeze({ id, name, region, cc, tier, load });

/** Order matters: the first row is what the smart line resolves to. */
export const demoNodes: readonly DemoNode[] = Object.freeze([
  node('hk-1', 'Hong Kong 01', 'Asia', 'HK', 'free', 38),
  node('hk-2', 'Hong Kong 02', 'Asia', 'HK', 'vip', 21),
  node('jp-1', 'Tokyo 01', 'Asia', 'JP', 'vip', 45),
  node('sg-1', 'Singapore 01', 'Asia', 'SG', 'free', 62),
  node('us-1', 'Los Angeles 01', 'America', 'US', 'vip', 30),
  node('us-2', 'New York 01', 'America', 'US', 'vip', 74),
  node('de-1', 'Frankfurt 01', 'Europe', 'DE', 'vip', 18),
]);

export const CONNECT_DELAY_MS = 1400;
export const DISCONNECT_DELAY_MS = 700;
export const LATENCY_TEST_DELAY_MS = 900;
export const TICK_MS = 1000;
const TIMEOUT_CHANCE = 0.08;

/** Nearest integer to lo + u·(hi − lo), halves up; both bounds come out half as often as inner values. */
export function randomInt(lo: number, hi: number, random: () => number = Math.random): number {
  return Math.floor(lo + random() * (hi - lo) + 0.5);
}

export interface ConnectionCoreDeps {
  /** Uniform draw from [0, 1). */
  random?: () => number;
  /** Wall clock in milliseconds since the epoch. */
  now?: () => number;
  /** A clock in milliseconds that setting the system time does not move. */
  monotonic?: () => number;
}

// What a stop returns to; the last error is left for the screen to show.
const IDLE = Object.freeze({
  status: 'disconnected',
  activeNodeId: null,
  connectedAt: null,
  latencyMs: null,
  downRate: 0,
  upRate: 0,
  totalBytes: 0,
} as const);

const INITIAL: ConnectionSnapshot = Object.freeze({ ...IDLE, error: null });

/** The simulated acceleration engine: every figure is drawn at random on a timer. */
export class ConnectionCore {
  private snap: ConnectionSnapshot = INITIAL;
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly latency = new Map<string, number>();
  private connectWait: { timer: ReturnType<typeof setTimeout>; resolve: () => void } | null = null;
  private readonly random: () => number;
  private readonly now: () => number;
  private readonly monotonic: () => number;
  // When the connection came up on the monotonic clock: `connectedAt` is a wall-clock instant and
  // jumps with every change of the system clock.
  private upSince: number | null = null;
  // While nobody can see the figures the one-second timer rests; the seconds it missed are drawn in
  // one step when the page is shown again, so the figures are those of a run that drew every second.
  private hidden = false;
  private lastTickAt = 0;

  constructor(deps: ConnectionCoreDeps = {}) {
    this.random = deps.random ?? Math.random;
    this.now = deps.now ?? Date.now;
    this.monotonic = deps.monotonic ?? (() => performance.now());
  }

  /** How long the current connection has been up, in milliseconds; 0 while not connected. */
  connectedFor(): number {
    return this.snap.status === 'connected' && this.upSince !== null ? Math.max(0, this.monotonic() - this.upSince) : 0;
  }

  snapshot(): ConnectionSnapshot {
    return this.snap;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  set(fields: Partial<ConnectionSnapshot>): void {
    this.snap = Object.freeze({ ...this.snap, ...fields });
    for (const listener of [...this.listeners]) listener();
  }

  pickNode(options?: Partial<ConnectOptions> | null): string {
    const id = options?.nodeId;
    return typeof id === 'string' && id !== '' ? id : demoNodes[0]!.id;
  }

  private draw(lo: number, hi: number): number {
    return randomInt(lo, hi, this.random);
  }

  private latencyFor(id: string): number {
    return this.latency.get(id) ?? this.draw(18, 90);
  }

  async start(options: ConnectOptions): Promise<void> {
    if (this.snap.status !== 'disconnected') return;
    this.set({ status: 'connecting', error: null });
    const completed = await new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => {
        this.connectWait = null;
        resolve(true);
      }, CONNECT_DELAY_MS);
      this.connectWait = { timer, resolve: () => resolve(false) };
    });
    // A stop during the wait has cancelled this connect.
    if (!completed) return;
    const id = this.pickNode(options);
    this.upSince = this.monotonic();
    this.set({
      status: 'connected',
      activeNodeId: id,
      connectedAt: this.now(),
      latencyMs: this.latencyFor(id),
      totalBytes: 0,
    });
    this.lastTickAt = this.monotonic();
    if (!this.hidden) this.runTimer(TICK_MS);
  }

  /**
   * Tells the engine whether its figures can be seen. Hidden, it keeps its state and clock but draws
   * nothing; shown again, it catches up on every second that passed, in one change.
   */
  setHidden(hidden: boolean): void {
    if (hidden === this.hidden) return;
    this.hidden = hidden;
    if (this.snap.status !== 'connected') return;
    if (hidden) {
      this.stopTimer();
      return;
    }
    const elapsed = Math.max(0, this.monotonic() - this.lastTickAt);
    const missed = Math.floor(elapsed / TICK_MS);
    if (missed > 0) this.tick(missed);
    this.runTimer(TICK_MS - (elapsed % TICK_MS));
  }

  // The first tick after `firstIn` ms, then one a second.
  private runTimer(firstIn: number): void {
    this.stopTimer();
    const onTime = () => {
      this.tick(1);
      // Timers run late now and then: the next catch-up counts from when this tick really came.
      this.lastTickAt = this.monotonic();
    };
    this.timer = setTimeout(() => {
      onTime();
      this.timer = setInterval(onTime, TICK_MS);
    }, firstIn);
  }

  private stopTimer(): void {
    if (this.timer === null) return;
    // One pool of ids: either call clears a timeout or an interval.
    clearTimeout(this.timer);
    clearInterval(this.timer);
    this.timer = null;
  }

  // `seconds` ticks' draws in their order, shown as one change.
  private tick(seconds: number): void {
    let { totalBytes, latencyMs, downRate, upRate } = this.snap;
    for (let i = 0; i < seconds; i++) {
      downRate = this.draw(80000, 2400000);
      upRate = this.draw(10000, 300000);
      latencyMs = Math.max(8, (latencyMs ?? 0) + this.draw(-4, 4));
      totalBytes += downRate + upRate;
    }
    this.lastTickAt += seconds * TICK_MS;
    this.set({ downRate, upRate, totalBytes, latencyMs });
  }

  async stop(): Promise<void> {
    const { status } = this.snap;
    if (status !== 'connecting' && status !== 'connected') return;
    this.set({ status: 'disconnecting' });
    if (this.connectWait) {
      clearTimeout(this.connectWait.timer);
      this.connectWait.resolve();
      this.connectWait = null;
    }
    this.stopTimer();
    await new Promise<void>((resolve) => setTimeout(resolve, DISCONNECT_DELAY_MS));
    this.upSince = null;
    this.set(IDLE);
  }

  async reload(options: ConnectOptions): Promise<void> {
    if (this.snap.status !== 'connected') return;
    const id = this.pickNode(options);
    this.set({ activeNodeId: id, latencyMs: this.latencyFor(id) });
  }

  selectOutbound(nodeId: string): Promise<void> {
    return this.reload({ nodeId, mode: 'smart' });
  }

  async testLatency(ids: readonly string[]): Promise<Record<string, number | null>> {
    await new Promise<void>((resolve) => setTimeout(resolve, LATENCY_TEST_DELAY_MS));
    const results: Record<string, number | null> = {};
    for (const id of ids) {
      if (this.random() < TIMEOUT_CHANCE) {
        results[id] = null;
        this.latency.delete(id);
      } else {
        const ms = this.draw(25, 320);
        results[id] = ms;
        this.latency.set(id, ms);
      }
    }
    return results;
  }
}

/** Builds the one core the interface shares for its whole life. */
export function createConnectionCore(deps?: ConnectionCoreDeps): ConnectionCore {
  return new ConnectionCore(deps);
}
