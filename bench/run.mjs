#!/usr/bin/env node
// Runs the client against the bare web-view floor and prints one table.
// Needs an X server, a session bus and an unlocked Secret Service (scripts/with-session.sh) and
// a free loopback port 3001/3000 for the local account service (scripts/bench.sh gives it a
// private network namespace when it can).
//
// "Process start" is the launcher's wall clock taken immediately before spawn() (fork + exec
// are part of the measured time, for both programs alike). The client reports its times through
// the test build's page hook; the floor prints its own load-finished time.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { hookScript } from './hooks.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const buildDir = resolve(option('build', join(root, 'build/bench')));
const sizeExe = option('size-exe', join(buildDir, 'quorvel'));
const rounds = Number(option('rounds', '9'));
const reps = Number(option('reps', '3'));
const idleSeconds = Number(option('idle-s', '30'));
const connectedSeconds = Number(option('connected-s', '60'));
const settleSeconds = Number(option('settle-s', '5'));
// A comma-separated subset of sizes,handler,startup,steady, for quick checks while profiling.
const phases = new Set(option('only', 'sizes,handler,startup,steady').split(','));

const bins = {
  client: join(buildDir, 'quorvel'),
  floor: join(buildDir, 'bench/floor/bench_floor'),
  seed: join(buildDir, 'bench/bench_seed_secret'),
  sizes: join(buildDir, 'bench/bench_asset_sizes'),
  handler: join(buildDir, 'bench/bench_asset_handler'),
};

const work = mkdtempSync(join(tmpdir(), 'quorvel-bench-'));
const hookFiles = Object.fromEntries(
  ['signin', 'restore', 'connect'].map((name) => {
    const file = join(work, `${name}.js`);
    writeFileSync(file, hookScript(/** @type {any} */ (name)));
    return [name, file];
  }),
);

const epoch = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const log = (line) => process.stderr.write(`[bench] ${line}\n`);

// ---------- /proc ----------

function statOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    // f[0] is field 3 (state); utime and stime are fields 14 and 15.
    return { state: f[0], ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

/** The process and all its live descendants (the web and network processes, any sandbox helper). */
function tree(rootPid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const s = statOf(name);
    if (!s || s.state === 'Z') continue;
    const list = children.get(s.ppid) ?? [];
    list.push(Number(name));
    children.set(s.ppid, list);
  }
  const out = [];
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    if (!statOf(pid)) continue;
    out.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return out;
}

const CLK_TCK = 100; // Linux USER_HZ on every supported architecture

function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) ticks += statOf(pid)?.ticks ?? 0;
  return ticks / CLK_TCK;
}

function pssKiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      // The process ended between listing and reading.
    }
  }
  return kib;
}

// ---------- processes ----------

const live = new Set();

function launch(bin, env, args = []) {
  const t0 = epoch();
  const child = spawn(bin, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  live.add(child);
  const errTail = [];
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => {
    errTail.push(d);
    if (errTail.length > 20) errTail.shift();
  });
  const waiters = [];
  const lines = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const w of [...waiters]) if (w.test(line)) w.done(line);
  });
  let exited = false;
  child.on('exit', () => {
    exited = true;
    live.delete(child);
    for (const w of [...waiters]) w.fail(new Error(`${bin} exited early: ${errTail.join('').slice(-800)}`));
  });
  return {
    child,
    t0,
    exited: () => exited,
    waitLine(re, timeoutMs = 30000) {
      const seen = lines.find((l) => re.test(l));
      if (seen) return Promise.resolve(seen);
      return new Promise((ok, fail) => {
        const w = {
          test: (l) => re.test(l),
          done: (l) => {
            clearTimeout(timer);
            waiters.splice(waiters.indexOf(w), 1);
            ok(l);
          },
          fail: (e) => {
            clearTimeout(timer);
            waiters.splice(waiters.indexOf(w), 1);
            fail(e);
          },
        };
        const timer = setTimeout(() => w.fail(new Error(`no ${re} from ${bin} within ${timeoutMs} ms`)), timeoutMs);
        waiters.push(w);
      });
    },
  };
}

/** Ends the program and waits until its helper processes are gone too, so runs never overlap. */
async function stop(run) {
  const pids = tree(run.child.pid);
  if (!run.exited()) run.child.kill('SIGTERM');
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    if (pids.every((p) => { const s = statOf(p); return !s || s.state === 'Z'; })) return;
    await sleep(50);
  }
  for (const p of pids) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await sleep(200);
}

async function hookResult(run) {
  const line = await run.waitLine(/^QUORVEL-TEST \{/);
  const msg = JSON.parse(line.slice('QUORVEL-TEST '.length));
  if (!msg.ok) throw new Error(`page hook failed: ${msg.error}`);
  return msg.value;
}

// ---------- account service and the remembered session ----------

const service = await (await import(pathToFileURL(join(root, 'devservice/index.mjs')).href)).startDevService({
  port: 3001,
  webPort: 3000,
  memory: true,
  quiet: true,
});

async function freshRefreshToken() {
  const res = await fetch(`${service.apiBaseUrl}/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: service.demo.email, password: service.demo.password }),
  });
  const body = await res.json();
  if (body.code !== 0 || !body.data?.refreshToken) throw new Error(`sign-in for the bench failed: ${body.message}`);
  return body.data.refreshToken;
}

function runSeed(args, input) {
  return new Promise((ok, fail) => {
    const p = spawn(bins.seed, args, { stdio: ['pipe', 'ignore', 'pipe'] });
    let err = '';
    p.stderr.on('data', (d) => (err += d));
    p.on('exit', (code) => (code === 0 ? ok() : fail(new Error(`secret seeding failed: ${err.trim()}`))));
    p.stdin.end(input ?? '');
  });
}
const rememberSession = async () => runSeed([], await freshRefreshToken());
const forgetSession = () => runSeed(['clear']);

// ---------- one run of each kind ----------

// A run that stalls (this shared machine's X server has been seen not to answer a new
// connection) is ended and tried once more rather than holding up the whole bench.
async function attempt(what, once) {
  try {
    return await once();
  } catch (err) {
    log(`${what}: ${err instanceof Error ? err.message : err}; trying once more`);
    return once();
  }
}

async function until(run, promise) {
  try {
    return await promise;
  } catch (err) {
    await stop(run);
    throw err;
  }
}

function floorRun(keep = false, args = []) {
  return attempt('floor', async () => {
    const run = launch(bins.floor, {}, args);
    const line = await until(run, run.waitLine(/^FLOOR-LOADED \d+/));
    const loaded = Number(line.split(' ')[1]) / 1000 - run.t0;
    if (!keep) await stop(run);
    return { run, loaded };
  });
}

function clientRun(kind, keep = false) {
  return attempt(`client (${kind})`, () => clientOnce(kind, keep));
}

async function clientOnce(kind, keep) {
  if (kind === 'signin') await forgetSession();
  else await rememberSession();
  const run = launch(bins.client, { QUORVEL_TEST_SCRIPT: hookFiles[kind] });
  const v = await until(run, hookResult(run));
  if (!keep) await stop(run);
  return {
    run,
    paint: v.paint ? v.paint.at - run.t0 : NaN,
    paintKind: v.paint?.name ?? 'none',
    loaded: v.hookStart - run.t0,
    ready: v.ready - run.t0,
    late: !!v.already,
  };
}

// ---------- statistics and the table ----------

const median = (xs) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  if (!s.length) return NaN;
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const spread = (xs) => {
  const s = xs.filter(Number.isFinite);
  return s.length ? [Math.min(...s), Math.max(...s)] : [NaN, NaN];
};
const f0 = (x) => (Number.isFinite(x) ? x.toFixed(0) : 'n/a');
const f2 = (x) => (Number.isFinite(x) ? x.toFixed(2) : 'n/a');
const f3 = (x) => (Number.isFinite(x) ? x.toFixed(3) : 'n/a');
const withSpread = (xs, fmt) => {
  const [lo, hi] = spread(xs);
  return `${fmt(median(xs))} (${fmt(lo)}–${fmt(hi)})`;
};

const rows = [];
function row(figure, client, floor, ratio, target, met) {
  rows.push({ figure, client, floor, ratio, target, met: met === undefined ? '' : met ? 'met' : 'NOT MET' });
}

function printTable() {
  const head = ['Figure', 'Client: median (min–max)', 'Floor: median', 'Ratio: median (min–max)', 'Target', 'Result'];
  const body = rows.map((r) => [r.figure, r.client, r.floor, r.ratio, r.target, r.met]);
  const widths = head.map((h, i) => Math.max(h.length, ...body.map((b) => String(b[i]).length)));
  const fmt = (cells) => `| ${cells.map((c, i) => String(c).padEnd(widths[i])).join(' | ')} |`;
  console.log(fmt(head));
  console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
  for (const b of body) console.log(fmt(b));
}

// ---------- phases ----------

async function startup() {
  log(`start-up: one warm-up round, then ${rounds} rounds of floor, sign-in and restore (order rotated)`);
  await floorRun();
  await clientRun('signin');
  await clientRun('restore');
  const floor = [];
  const signin = [];
  const restore = [];
  const kinds = ['floor', 'signin', 'restore'];
  for (let i = 0; i < rounds; i++) {
    const order = kinds.slice(i % 3).concat(kinds.slice(0, i % 3));
    for (const k of order) {
      if (k === 'floor') floor[i] = (await floorRun()).loaded;
      else if (k === 'signin') signin[i] = await clientRun('signin');
      else restore[i] = await clientRun('restore');
    }
    log(`round ${i + 1}: floor ${f0(floor[i])} ms, sign-in ${f0(signin[i].ready)} ms, restore ${f0(restore[i].ready)} ms`);
  }
  const late = [...signin, ...restore].filter((r) => r.late).length;
  if (late) log(`${late} run(s) reached their screen before the hook could watch; their time is an upper bound`);
  const ratios = (xs) => xs.map((x, i) => x / floor[i]);
  const floorMs = withSpread(floor, f0) + ' ms';
  const paints = signin.map((r) => r.paint);
  const kind = [...new Set(signin.map((r) => r.paintKind))].join('/');
  row('Floor load-finished', '', floorMs, '1.00', '', undefined);
  row('Client load-finished', withSpread(signin.map((r) => r.loaded), f0) + ' ms', f0(median(floor)) + ' ms',
    withSpread(ratios(signin.map((r) => r.loaded)), f2), '', undefined);
  row(`(a) first paint, loading view (${kind})`, withSpread(paints, f0) + ' ms', f0(median(floor)) + ' ms',
    withSpread(ratios(paints), f2), '', undefined);
  const b = ratios(signin.map((r) => r.ready));
  row('(b) sign-in interactive, no token', withSpread(signin.map((r) => r.ready), f0) + ' ms',
    f0(median(floor)) + ' ms', withSpread(b, f2), '≤ 1.10 × floor', median(b) <= 1.1);
  const c = ratios(restore.map((r) => r.ready));
  row('(c) connect tab after restore', withSpread(restore.map((r) => r.ready), f0) + ' ms',
    f0(median(floor)) + ' ms', withSpread(c, f2), '≤ 1.25 × floor', median(c) <= 1.25);
}

/** CPU seconds per minute over the tree during `seconds`, and PSS at the end (median of 3 reads). */
async function observe(run, seconds) {
  await sleep(settleSeconds * 1000);
  const before = cpuSeconds(tree(run.child.pid));
  const t = epoch();
  await sleep(seconds * 1000);
  const cpu = cpuSeconds(tree(run.child.pid)) - before;
  const perMin = (cpu * 60000) / (epoch() - t);
  const pss = [];
  for (let i = 0; i < 3; i++) {
    pss.push(pssKiB(tree(run.child.pid)));
    await sleep(300);
  }
  return { perMin, pssMiB: median(pss) / 1024, procs: tree(run.child.pid).length };
}

async function steady() {
  log(`memory and CPU: ${reps} reps of floor idle, sign-in idle (${idleSeconds} s) and connected (${connectedSeconds} s)`);
  const floor = [];
  const floorTick = [];
  const idle = [];
  const connected = [];
  for (let i = 0; i < reps; i++) {
    const fr = await floorRun(true);
    floor.push(await observe(fr.run, idleSeconds));
    await stop(fr.run);
    const ft = await floorRun(true, ['--tick']);
    floorTick.push(await observe(ft.run, idleSeconds));
    await stop(ft.run);
    const si = await clientRun('signin', true);
    idle.push(await observe(si.run, idleSeconds));
    await stop(si.run);
    const co = await clientRun('connect', true);
    connected.push(await observe(co.run, connectedSeconds));
    await stop(co.run);
    log(`rep ${i + 1}: PSS floor ${f0(floor[i].pssMiB)} MiB, sign-in ${f0(idle[i].pssMiB)} MiB, connected ${f0(connected[i].pssMiB)} MiB; ` +
      `CPU/min floor ${f3(floor[i].perMin)} s, floor 1 s tick ${f3(floorTick[i].perMin)} s, sign-in ${f3(idle[i].perMin)} s, connected ${f3(connected[i].perMin)} s; ` +
      `processes ${floor[i].procs}/${idle[i].procs}/${connected[i].procs}`);
  }
  const fp = floor.map((x) => x.pssMiB);
  const ratio = (xs) => xs.map((x, i) => x.pssMiB / fp[i]);
  const ri = ratio(idle);
  const rc = ratio(connected);
  row('PSS idle, sign-in screen', withSpread(idle.map((x) => x.pssMiB), f0) + ' MiB', f0(median(fp)) + ' MiB',
    withSpread(ri, f2), '≤ 1.10 × floor', median(ri) <= 1.1);
  row(`PSS after ${connectedSeconds} s connected`, withSpread(connected.map((x) => x.pssMiB), f0) + ' MiB',
    f0(median(fp)) + ' MiB', withSpread(rc, f2), '≤ 1.10 × floor', median(rc) <= 1.1);
  const ci = idle.map((x) => x.perMin);
  const cc = connected.map((x) => x.perMin);
  const cf = f3(median(floor.map((x) => x.perMin))) + ' s/min';
  row('CPU idle, sign-in screen', withSpread(ci, f3) + ' s/min', cf, '', '≤ 0.1 s/min', median(ci) <= 0.1);
  row('CPU connected, home screen', withSpread(cc, f3) + ' s/min', cf, '', '≤ 0.6 s/min', median(cc) <= 0.6);
  // Reference only: what one repaint a second costs the bare view on this renderer.
  const ct = floorTick.map((x) => x.perMin);
  row('CPU, floor with a 1 s text tick (reference)', '', withSpread(ct, f3) + ' s/min',
    'connected/tick ' + f2(median(cc) / median(ct)), '', undefined);
}

function runTo(bin, args) {
  return new Promise((ok, fail) => {
    const p = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    p.stdout.on('data', (d) => (out += d));
    p.stderr.on('data', (d) => (err += d));
    p.on('exit', (code) => (code === 0 ? ok(out) : fail(new Error(`${bin} failed: ${err.trim()}`))));
  });
}

async function sizes() {
  const entries = (await runTo(bins.sizes, [])).trim().split('\n').map((l) => {
    const [path, compressed, plain] = l.split(' ');
    return { path, compressed: Number(compressed), plain: Number(plain) };
  });
  const pick = (ext) => entries.find((e) => e.path.endsWith(ext));
  const js = pick('.js');
  const css = pick('.css');
  row(`Script ${js.path} (plain ${js.plain} B)`, `${js.compressed} B Brotli`, 'reference 90707 B', f2(js.compressed / 90707),
    '≤ 25 KB (25000 B)', js.compressed <= 25000);
  row(`Stylesheet ${css.path} (plain ${css.plain} B)`, `${css.compressed} B Brotli`, 'reference 5046 B',
    f2(css.compressed / 5046), '≤ 5 KB (5000 B)', css.compressed <= 5000);
  for (const e of entries.filter((x) => x !== js && x !== css))
    row(`Asset ${e.path} (plain ${e.plain} B)`, `${e.compressed} B Brotli`, '', '', '', undefined);
  const stripped = join(work, 'stripped');
  await runTo('strip', ['-o', stripped, sizeExe]);
  const bytes = readFileSync(stripped).length;
  row(`Executable, stripped (${sizeExe.replace(root + '/', '')})`, `${bytes} B`, '', '', '', undefined);
}

async function handler() {
  const out = await runTo(bins.handler, ['--benchmark_format=json']);
  const report = JSON.parse(out);
  const med = (name) =>
    report.benchmarks.find((b) => b.run_name.startsWith(name) && b.aggregate_name === 'median');
  for (const [label, name] of [
    ['cold caches', 'BM_AllFourAssets_Cold'],
    ['warm', 'BM_AllFourAssets_Warm'],
  ]) {
    const b = med(name);
    const ms = b.time_unit === 'ms' ? b.real_time : b.real_time / 1e6;
    row(`All four assets answered (${label}; no response cache)`, `${f3(ms)} ms`, '', '', '≤ 2 ms', ms <= 2);
  }
}

try {
  if (phases.has('sizes')) await sizes();
  if (phases.has('handler')) await handler();
  if (phases.has('startup')) await startup();
  if (phases.has('steady')) await steady();
  console.log('');
  printTable();
} catch (err) {
  console.error(`bench failed: ${err instanceof Error ? err.message : err}`);
  process.exitCode = 1;
} finally {
  for (const child of live) child.kill('SIGKILL');
  await service.close();
  rmSync(work, { recursive: true, force: true });
  process.exit(process.exitCode ?? 0);
}
