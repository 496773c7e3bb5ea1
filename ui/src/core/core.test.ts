import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionCore, demoNodes, randomInt, type ConnectOptions, type ConnectionSnapshot } from './index';

/** Deterministic uniform source in [0, 1). */
function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let x = Math.imul(s ^ (s >>> 15), 1 | s);
    x ^= x + Math.imul(x ^ (x >>> 7), 61 | x);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

/** Replays fixed draws, then falls back to a seeded source. */
function scripted(draws: number[], rest = seeded(7)): () => number {
  return () => (draws.length ? draws.shift()! : rest());
}

const OPTS: ConnectOptions = { nodeId: null, mode: 'smart' };
const NOW = 1_767_000_000_000;

function makeCore(random: () => number = seeded(1)) {
  const core = new ConnectionCore({ random, now: () => NOW });
  const seen: ConnectionSnapshot[] = [];
  core.subscribe(() => seen.push(core.snapshot()));
  return { core, seen };
}

async function connected(core: ConnectionCore, options: ConnectOptions = OPTS) {
  void core.start(options);
  await vi.advanceTimersByTimeAsync(1400);
  expect(core.snapshot().status).toBe('connected');
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('randomInt', () => {
  it.each([
    [0, 18, 90, 18],
    [0.999999, 18, 90, 90],
    [0.5, -4, 4, 0],
    [0.0625, -4, 4, -3], // -3.5 rounds up
    [0.9375, -4, 4, 4], // 3.5 rounds up
  ])('u=%d over %d..%d gives %d', (u, lo, hi, expected) => {
    expect(randomInt(lo, hi, () => u)).toBe(expected);
  });
});

describe('state table', () => {
  it('connects after 1400 ms to the smart line, then ticks every second', async () => {
    const { core, seen } = makeCore(scripted([0.5, 0, 0, 0.5]));
    const done = core.start(OPTS);
    expect(core.snapshot()).toMatchObject({ status: 'connecting', error: null, activeNodeId: null });
    await vi.advanceTimersByTimeAsync(1399);
    expect(core.snapshot().status).toBe('connecting');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(core.snapshot()).toEqual({
      status: 'connected',
      activeNodeId: 'hk-1',
      connectedAt: NOW,
      latencyMs: 54,
      downRate: 0,
      upRate: 0,
      totalBytes: 0,
      error: null,
    });
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.snapshot()).toMatchObject({ downRate: 80000, upRate: 10000, totalBytes: 90000, latencyMs: 54 });
    expect(seen.map((s) => s.status)).toEqual(['connecting', 'connected', 'connected']);
  });

  it.each(['connecting', 'connected', 'disconnecting'] as const)('ignores start while %s', async (state) => {
    const { core, seen } = makeCore();
    void core.start(OPTS);
    if (state !== 'connecting') await vi.advanceTimersByTimeAsync(1400);
    if (state === 'disconnecting') void core.stop();
    const before = core.snapshot();
    const count = seen.length;
    await core.start({ nodeId: 'jp-1', mode: 'global' });
    expect(core.snapshot()).toBe(before);
    expect(seen.length).toBe(count);
  });

  it.each(['disconnected', 'disconnecting'] as const)(
    'ignores stop, reload and selectOutbound while %s',
    async (state) => {
      const { core, seen } = makeCore();
      if (state === 'disconnecting') {
        await connected(core);
        void core.stop();
      }
      const before = core.snapshot();
      const count = seen.length;
      await core.stop();
      await core.reload({ nodeId: 'jp-1', mode: 'smart' });
      await core.selectOutbound('jp-1');
      expect(core.snapshot()).toBe(before);
      expect(seen.length).toBe(count);
    },
  );

  it('ignores reload while connecting, and connects to the line preferred when start was called', async () => {
    const { core } = makeCore();
    void core.start({ nodeId: 'sg-1', mode: 'smart' });
    await core.reload({ nodeId: 'jp-1', mode: 'smart' });
    expect(core.snapshot().activeNodeId).toBeNull();
    await vi.advanceTimersByTimeAsync(1400);
    expect(core.snapshot().activeNodeId).toBe('sg-1');
  });

  it('stop while connected freezes the rates at once and resets every figure 700 ms later', async () => {
    const { core } = makeCore();
    await connected(core, { nodeId: 'de-1', mode: 'smart' });
    await vi.advanceTimersByTimeAsync(3000);
    const done = core.stop();
    const frozen = core.snapshot();
    expect(frozen.status).toBe('disconnecting');
    expect(frozen.totalBytes).toBeGreaterThan(0);
    await vi.advanceTimersByTimeAsync(699);
    expect(core.snapshot()).toBe(frozen);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(core.snapshot()).toEqual({
      status: 'disconnected',
      activeNodeId: null,
      connectedAt: null,
      latencyMs: null,
      downRate: 0,
      upRate: 0,
      totalBytes: 0,
      error: null,
    });
    await vi.advanceTimersByTimeAsync(5000);
    expect(core.snapshot().status).toBe('disconnected');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stop during the connect wait cancels the connect and ends disconnected', async () => {
    const { core, seen } = makeCore();
    const starting = core.start(OPTS);
    await vi.advanceTimersByTimeAsync(1000);
    const stopping = core.stop();
    expect(core.snapshot().status).toBe('disconnecting');
    await vi.advanceTimersByTimeAsync(700);
    await Promise.all([starting, stopping]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(core.snapshot().status).toBe('disconnected');
    expect(seen.map((s) => s.status)).toEqual(['connecting', 'disconnecting', 'disconnected']);
    expect(vi.getTimerCount()).toBe(0);
    // and the core can connect again afterwards
    await connected(core);
  });
});

describe('lines and latency', () => {
  it.each([
    [null, 'hk-1'],
    ['', 'hk-1'],
    ['us-2', 'us-2'],
    ['nowhere-9', 'nowhere-9'],
  ])('start with nodeId %j reports %s', async (nodeId, id) => {
    const { core } = makeCore();
    await connected(core, { nodeId, mode: 'global' });
    expect(core.snapshot().activeNodeId).toBe(id);
  });

  it('uses the last test result of a node, and a fresh 18..90 draw for untested or timed-out nodes', async () => {
    // hk-1: 25 + 0.5 * 295 = 172.5 -> 173; jp-1 times out
    const { core } = makeCore(scripted([0.5, 0.5, 0.01]));
    const results = core.testLatency(['hk-1', 'jp-1']);
    await vi.advanceTimersByTimeAsync(900);
    expect(await results).toEqual({ 'hk-1': 173, 'jp-1': null });
    await connected(core, { nodeId: 'hk-1', mode: 'smart' });
    expect(core.snapshot().latencyMs).toBe(173);
    for (const nodeId of ['jp-1', 'de-1']) {
      await core.reload({ nodeId, mode: 'smart' });
      expect(core.snapshot().latencyMs).toBeGreaterThanOrEqual(18);
      expect(core.snapshot().latencyMs).toBeLessThanOrEqual(90);
    }
  });

  it('testLatency publishes nothing and leaves the running latency alone', async () => {
    const { core, seen } = makeCore();
    await connected(core, { nodeId: 'hk-1', mode: 'smart' });
    const count = seen.length;
    const latency = core.snapshot().latencyMs;
    const results = core.testLatency(demoNodes.map((n) => n.id));
    await vi.advanceTimersByTimeAsync(900);
    expect(Object.keys(await results)).toEqual(demoNodes.map((n) => n.id));
    // The 900 ms wait ends before the first tick, so any notification would be the test's own.
    expect(seen.length).toBe(count);
    expect(core.snapshot().latencyMs).toBe(latency);
  });

  it('testLatency of an empty list completes after 900 ms with an empty result', async () => {
    const { core } = makeCore();
    let result: unknown;
    void core.testLatency([]).then((r) => (result = r));
    await vi.advanceTimersByTimeAsync(899);
    expect(result).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toEqual({});
  });

  it('times out about 8 % of nodes, and draws the rest within 25..320', async () => {
    const { core } = makeCore(seeded(42));
    const ids = Array.from({ length: 20000 }, (_, i) => `n${i}`);
    const pending = core.testLatency(ids);
    await vi.advanceTimersByTimeAsync(900);
    const values = Object.values(await pending);
    const nulls = values.filter((v) => v === null).length / values.length;
    expect(nulls).toBeGreaterThan(0.07);
    expect(nulls).toBeLessThan(0.09);
    const drawn = values.filter((v): v is number => v !== null);
    expect(Math.min(...drawn)).toBe(25);
    expect(Math.max(...drawn)).toBe(320);
  });

  it('keeps the latency walk within ±4 per tick and never below 8', async () => {
    // Draws always at the bottom: the walk goes down by 4 every tick.
    const { core, seen } = makeCore(() => 0);
    await connected(core);
    expect(core.snapshot().latencyMs).toBe(18);
    await vi.advanceTimersByTimeAsync(10_000);
    const walk = seen.filter((s) => s.status === 'connected').map((s) => s.latencyMs!);
    expect(walk.slice(0, 5)).toEqual([18, 14, 10, 8, 8]);
    expect(Math.min(...walk)).toBe(8);
  });

  it('keeps random walks in bounds over many ticks', async () => {
    const { core, seen } = makeCore(seeded(3));
    await connected(core);
    await vi.advanceTimersByTimeAsync(600_000);
    const ticks = seen.filter((s) => s.status === 'connected').slice(1);
    let previous = seen.find((s) => s.status === 'connected')!;
    for (const s of ticks) {
      expect(s.latencyMs!).toBeGreaterThanOrEqual(8);
      expect(Math.abs(s.latencyMs! - previous.latencyMs!)).toBeLessThanOrEqual(4);
      expect(s.downRate).toBeGreaterThanOrEqual(80000);
      expect(s.downRate).toBeLessThanOrEqual(2400000);
      expect(s.upRate).toBeGreaterThanOrEqual(10000);
      expect(s.upRate).toBeLessThanOrEqual(300000);
      expect(s.totalBytes).toBe(previous.totalBytes + s.downRate + s.upRate);
      previous = s;
    }
  });
});

describe('reload and totals', () => {
  it('keeps connectedAt, totals and the tick across reload; restarts totals at every connect', async () => {
    const { core, seen } = makeCore();
    await connected(core, { nodeId: 'hk-1', mode: 'smart' });
    await vi.advanceTimersByTimeAsync(3000);
    const before = core.snapshot();
    const count = seen.length;
    await core.reload({ nodeId: 'us-1', mode: 'global' });
    expect(seen.length).toBe(count + 1);
    expect(core.snapshot()).toMatchObject({
      activeNodeId: 'us-1',
      connectedAt: before.connectedAt,
      totalBytes: before.totalBytes,
      downRate: before.downRate,
      upRate: before.upRate,
    });
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.snapshot().totalBytes).toBeGreaterThan(before.totalBytes);

    await core.selectOutbound('hk-1');
    expect(core.snapshot().activeNodeId).toBe('hk-1');

    void core.stop();
    await vi.advanceTimersByTimeAsync(700);
    await connected(core);
    expect(core.snapshot().totalBytes).toBe(0);
  });

  it('sets a fresh latency when reloading the line already in use', async () => {
    const { core } = makeCore(scripted([0, 0.99]));
    await connected(core, { nodeId: 'hk-1', mode: 'smart' });
    expect(core.snapshot().latencyMs).toBe(18);
    await core.reload({ nodeId: 'hk-1', mode: 'smart' });
    expect(core.snapshot().latencyMs).toBe(89);
  });
});

describe('notifications', () => {
  it('makes one new frozen record per notification and none between them', async () => {
    const { core, seen } = makeCore();
    const first = core.snapshot();
    expect(core.snapshot()).toBe(first);
    core.set({ error: 'x' });
    expect(seen).toHaveLength(1);
    expect(seen[0]).not.toBe(first);
    expect(first.error).toBeNull();
    expect(Object.isFrozen(seen[0])).toBe(true);
    await connected(core);
    await vi.advanceTimersByTimeAsync(5000);
    void core.stop();
    await vi.advanceTimersByTimeAsync(700);
    // connecting, connected, 5 ticks, disconnecting, disconnected after the manual set
    expect(seen).toHaveLength(1 + 1 + 1 + 5 + 2);
    expect(new Set(seen).size).toBe(seen.length);
  });

  it('holds a listener once, calls in subscription order, and unsubscribes', () => {
    const core = new ConnectionCore();
    const calls: string[] = [];
    const a = () => calls.push('a');
    const b = () => calls.push('b');
    core.subscribe(a);
    const offB = core.subscribe(b);
    core.subscribe(a);
    core.set({ error: null });
    offB();
    core.set({ error: null });
    expect(calls).toEqual(['a', 'b', 'a']);
  });
});

describe('time connected', () => {
  it('runs on the monotonic clock from the moment of connecting, across reloads, and is 0 when not connected', async () => {
    let mono = 5_000;
    let wall = NOW;
    const core = new ConnectionCore({ random: seeded(3), now: () => wall, monotonic: () => mono });
    expect(core.connectedFor()).toBe(0);
    void core.start(OPTS);
    mono += 1400;
    await vi.advanceTimersByTimeAsync(1400);
    expect(core.snapshot().connectedAt).toBe(NOW);
    mono += 3000;
    wall -= 3_600_000; // the system clock set back an hour
    await core.reload({ nodeId: 'sg-1', mode: 'smart' });
    expect(core.connectedFor()).toBe(3000);
    void core.stop();
    expect(core.connectedFor()).toBe(0);
    await vi.advanceTimersByTimeAsync(700);
    expect(core.connectedFor()).toBe(0);
  });
});

describe('a hidden page', () => {
  function watched() {
    const core = new ConnectionCore({ random: seeded(9), now: () => NOW, monotonic: () => Date.now() });
    const seen: ConnectionSnapshot[] = [];
    core.subscribe(() => seen.push(core.snapshot()));
    return { core, seen };
  }

  it('runs no timer while hidden and, shown again, shows what a run that drew every second shows', async () => {
    const always = watched();
    await connected(always.core);
    await vi.advanceTimersByTimeAsync(10_000);
    const expected = always.core.snapshot();
    void always.core.stop();
    await vi.advanceTimersByTimeAsync(700);

    const away = watched();
    await connected(away.core);
    await vi.advanceTimersByTimeAsync(2_300);
    away.core.setHidden(true);
    const drawn = away.seen.length;
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(6_000);
    expect(away.seen).toHaveLength(drawn);
    // The six seconds it missed, in one change.
    away.core.setHidden(false);
    expect(away.seen).toHaveLength(drawn + 1);
    await vi.advanceTimersByTimeAsync(1_700);
    expect(away.core.snapshot()).toEqual(expected);
    expect(away.core.snapshot().totalBytes).toBeGreaterThan(0);
  });

  it('connecting while hidden starts drawing only when shown', async () => {
    const { core, seen } = watched();
    core.setHidden(true);
    await connected(core);
    const drawn = seen.length;
    await vi.advanceTimersByTimeAsync(3_500);
    expect(seen).toHaveLength(drawn);
    core.setHidden(false);
    expect(core.snapshot().totalBytes).toBeGreaterThan(0);
    void core.stop();
    await vi.advanceTimersByTimeAsync(700);
    expect(core.snapshot().status).toBe('disconnected');
    expect(vi.getTimerCount()).toBe(0);
  });
});
