#!/usr/bin/env node
// Runs the client against floors (the least a GTK + WebKitGTK shell with the client's settings
// can do) and prints one table of figures and targets, then where the start-up time goes.
// Needs an X server, a session bus and an unlocked Secret Service (scripts/with-session.sh) and
// a free loopback port 3001/3000 for the local account service (scripts/bench.sh gives it a
// private network namespace when it can).
//
// "Process start" is the launcher's wall clock taken immediately before spawn() (fork + exec
// are part of the measured time, for both programs alike). The client reports its times through
// its test program (quorvel-test: the shipped shell with an observer that runs the page hook and
// prints QUORVEL-TEST-TIME lines); the floors print theirs. The size figure is the shipped
// program's.
//
// Floors: "bare" loads a trivial page; "config" also makes the one request the sign-in screen
// cannot avoid (GET of the configuration with the client's headers, hence the same CORS
// preflight) and paints the answer; "restore" reads the stored token through the native side and
// makes the renewal POST, then paints the answer; "tick" changes one text a second. The "screen"
// floors do the same with the client's own screens in place of the answer's text: the markup the
// client drew (taken from a run of the client as the bench starts) with its stylesheet and fonts,
// but none of its script, which tells what the engine costs for those screens from what the
// client's script and shell cost. The "module" floors keep the client's document rules (no inline
// script: theirs is a module file of the origin); the second of them also starts as the client
// must (loading view first, stored session read beside the GET) before it shows the sign-in screen;
// the third ("bound") does, the same way, the rest the client is bound to before that screen is
// interactive: its bridge scripts (relay in a private script world) carry the read, the stored
// preferences are read first, and the screen is drawn as it stands before its configuration when
// the stored session answers first, then completed. The bound sign-in floor runs once more with its
// screens rendered by Preact from the same markup: the framework's first run is then in the floor,
// and what the client adds over it is its own code.
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { floorModulePage, floorPage, hookScript, screenTickPage } from './hooks.mjs';
import { bundle, preactDraw } from './preactFloor.mjs';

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
// Likewise for the runs of the memory and CPU phase: floor,tick,tickrests,signin,page,screen,connected,
// screentick,screenheap,screenswitch.
const steadyRuns = new Set(
  option('steady-runs', 'floor,tick,tickrests,signin,page,screen,connected,screentick,screenheap,screenswitch').split(
    ',',
  ),
);
// And of the start-up phase's kinds: bare,config,restore-floor,page,screen-config,screen-restore,module-config,
// module-screen-config,module-bound-config,module-bound-preact-config,module-bound-restore,signin,restore.
const allKinds = [
  'bare',
  'config',
  'restore-floor',
  'page',
  'screen-config',
  'screen-restore',
  'module-config',
  'module-screen-config',
  'module-bound-config',
  'module-bound-preact-config',
  'module-bound-restore',
  'signin',
  'restore',
];
const startupKinds = new Set(option('startup-kinds', allKinds.join(',')).split(','));

const bins = {
  client: join(buildDir, 'quorvel-test'),
  floor: join(buildDir, 'bench/floor/bench_floor'),
  seed: join(buildDir, 'bench/bench_seed_secret'),
  sizes: join(buildDir, 'bench/bench_asset_sizes'),
  handler: join(buildDir, 'bench/bench_asset_handler'),
};

const work = mkdtempSync(join(tmpdir(), 'quorvel-bench-'));
const hookFiles = Object.fromEntries(
  ['signin', 'restore', 'connect', 'capture-signin', 'capture-restore', 'capture-connected'].map((name) => {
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
    // f[0] is field 3 (state), f[1] field 4 (ppid).
    return { state: f[0], ppid: Number(f[1]) };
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

function roleOf(pid, i) {
  if (i === 0) return 'ui';
  try {
    const comm = readFileSync(`/proc/${pid}/comm`, 'utf8');
    return /WebProces/.test(comm) ? 'web' : /NetworkPr/.test(comm) ? 'network' : 'other';
  } catch {
    return 'other';
  }
}

/**
 * Run time so far of every thread of the tree, in nanoseconds from the scheduler, keyed by role
 * (see pssByRole) and thread id. Clock ticks (10 ms) are too coarse for a window in which a quiet
 * program runs a few of them.
 */
function threadTimes(pids) {
  const out = { ui: new Map(), web: new Map(), network: new Map(), other: new Map() };
  pids.forEach((pid, i) => {
    const role = out[roleOf(pid, i)];
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      return;
    }
    for (const task of tasks) {
      try {
        role.set(task, Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]));
      } catch {
        // the thread ended between listing and reading
      }
    }
  });
  return out;
}

// The web process's threads other than its main one, by kind, from the names they are given when
// started; a thread matching none is counted as "rest". The one thread left with the process's own
// name is the memory allocator's scavenger. Each kind with its column and what the table says of it.
const threadKinds = [
  [/JIT/, 'jit', 'JIT', 'script compilers (JIT)'],
  [/Heap|ollector/, 'gc', 'Heap', 'collector helpers (heap)'],
  [/WebProces/, 'scavenger', 'Scavenger', "the allocator's scavenger (the thread left with the process's name)"],
  [/ReceiveQueue/, 'ipc', 'Messages', 'message receiver'],
];
const allThreadKinds = [...threadKinds, [null, 'rest', 'Others', 'the others']];
const kindNames = allThreadKinds.map(([, kind]) => kind);

/**
 * CPU seconds each role ran during `ms`: threads are read every 250 ms and each counts from where
 * it stood at the first read that saw it (nothing, for one started meanwhile) to the last, so a
 * thread that ends in the window keeps what it ran up to its last read. `lost` counts the threads
 * that ended, whose share since their last read is missing. `webKinds`: the same for the threads of
 * the web process `webPid` other than its main thread, by kind.
 */
async function cpuDuring(rootPid, ms, webPid) {
  // Names are read while the threads run: an ended thread's name is gone.
  const kinds = new Map();
  const note = (tasks) => {
    for (const task of tasks.keys()) {
      if (kinds.has(task) || task === String(webPid)) continue;
      let name = '';
      try {
        name = readFileSync(`/proc/${task}/comm`, 'utf8');
      } catch {
        // ended already
      }
      kinds.set(task, threadKinds.find(([re]) => re.test(name))?.[1] ?? 'rest');
    }
  };
  const first = threadTimes(tree(rootPid));
  note(first.web);
  const last = { ui: new Map(first.ui), web: new Map(first.web), network: new Map(first.network), other: new Map() };
  for (const [k, v] of first.other) last.other.set(k, v);
  const seen = { ui: new Map(), web: new Map(), network: new Map(), other: new Map() };
  const end = epoch() + ms;
  let alive = first;
  while (epoch() < end) {
    await sleep(Math.min(250, Math.max(0, end - epoch())));
    alive = threadTimes(tree(rootPid));
    note(alive.web);
    for (const role of Object.keys(alive)) {
      for (const [task, ns] of alive[role]) {
        if (!first[role].has(task) && !seen[role].has(task)) seen[role].set(task, 0);
        last[role].set(task, ns);
      }
    }
  }
  const secs = {};
  let lost = 0;
  for (const role of Object.keys(last)) {
    let ns = 0;
    for (const [task, at] of last[role]) {
      ns += at - (first[role].get(task) ?? seen[role].get(task) ?? 0);
      if (!alive[role].has(task)) lost++;
    }
    secs[role] = ns / 1e9;
  }
  const webKinds = Object.fromEntries(kindNames.map((k) => [k, 0]));
  for (const [task, at] of last.web) {
    const kind = kinds.get(task);
    if (kind) webKinds[kind] += (at - (first.web.get(task) ?? seen.web.get(task) ?? 0)) / 1e9;
  }
  return { secs, lost, webKinds };
}

/**
 * PSS of each process, keyed by its role: ui (the program itself), web, network, other; with
 * `field` 'Private', the pages no other process maps (PSS moves with whatever else on the machine
 * maps the same libraries, the private part does not).
 */
function pssByRole(pids, field = 'Pss') {
  const out = { ui: 0, web: 0, network: 0, other: 0 };
  pids.forEach((pid, i) => {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? 0);
      out[roleOf(pid, i)] += field === 'Pss' ? kib('Pss') : kib('Private_Clean') + kib('Private_Dirty');
    } catch {
      // The process ended between listing and reading.
    }
  });
  return out;
}

/**
 * PSS in KiB by process role and mapping ("web /usr/lib/…/libjavascriptcoregtk-4.1.so…", "web
 * [anon]"), to tell where one program's memory goes against another's.
 */
function pssByMapping(pids) {
  const out = new Map();
  pids.forEach((pid, i) => {
    let text;
    try {
      text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
    } catch {
      return;
    }
    const role = roleOf(pid, i);
    let name = '';
    for (const line of text.split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        name = `${role} ${head[1] || '[anon]'}`;
        continue;
      }
      const pss = /^Pss:\s+(\d+) kB/.exec(line);
      if (pss) out.set(name, (out.get(name) ?? 0) + Number(pss[1]));
    }
  });
  return out;
}

// ---------- processes ----------

const live = new Set();

function launch(bin, env, args = [], keepStderr = false) {
  const t0 = epoch();
  const child = spawn(bin, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  live.add(child);
  const errTail = [];
  const errAll = [];
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => {
    if (keepStderr) errAll.push(d);
    errTail.push(d);
    if (errTail.length > 20) errTail.shift();
  });
  const waiters = [];
  const lines = [];
  const times = {};
  createInterface({ input: child.stdout }).on('line', (line) => {
    const m = /^(?:FLOOR|QUORVEL-TEST)-TIME (\w+) (\d+)$/.exec(line) ?? /^FLOOR-(LOADED) (\d+)$/.exec(line);
    if (m) times[m[1].toLowerCase()] = Number(m[2]) / 1000;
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
    times,
    exited: () => exited,
    stderr: () => errAll.join(''),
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
    if (
      pids.every((p) => {
        const s = statOf(p);
        return !s || s.state === 'Z';
      })
    )
      return;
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

const service = await (
  await import(pathToFileURL(join(root, 'devservice/index.mjs')).href)
).startDevService({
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

// The floors' pages, against the same service with the client's headers and secret entry.
const sessionKey = 'accel.desktop.refreshToken';
// Small objects the retained-heap floor keeps: with them its web process maps about 1 250 regions
// (1 150 without), nearer the connected client's 1 300-1 350; the by-thread table prints each run's.
const retainedObjects = Number(option('retained-objects', '90000'));
const pageOptions = { api: service.apiBaseUrl, brand: 'default', lang: 'zh-CN', secretKey: sessionKey };
const floorPages = Object.fromEntries(
  ['config', 'restore'].map((kind) => {
    const file = join(work, `floor-${kind}.html`);
    writeFileSync(file, floorPage(/** @type {any} */ (kind), pageOptions));
    return [kind, file];
  }),
);

// The client's screens as it drew them, taken once from runs of the client: the sign-in screen,
// the Connect tab after a restore, and the Connect tab a few seconds into a connection.
let screens = null;
async function screenPages() {
  if (screens) return screens;
  const take = async (name) => {
    if (name === 'capture-signin') await forgetSession();
    else await rememberSession();
    const run = launch(bins.client, { QUORVEL_TEST_SCRIPT: hookFiles[name] });
    const v = await until(run, hookResult(run));
    await stop(run);
    return v;
  };
  const file = (name, text) => {
    const path = join(work, name);
    writeFileSync(path, text);
    return path;
  };
  const signin = await take('capture-signin');
  const restore = await take('capture-restore');
  const connected = await take('capture-connected');
  screens = {
    'screen-config': file('screen-config.html', floorPage('config', pageOptions, signin)),
    'screen-restore': file('screen-restore.html', floorPage('restore', pageOptions, restore)),
    'screen-tick': file('screen-tick.html', screenTickPage(connected)),
    'screen-tick-heap': file('screen-tick-heap.html', screenTickPage(connected, { heapObjects: retainedObjects })),
    'screen-tick-switched': file('screen-tick-switched.html', screenTickPage(connected, { switched: true })),
  };
  // The sign-in floors under the client's document rules: their script a module file beside the
  // client's built files (served as they are), the page itself at the root. The second also starts as
  // the client: loading view, stored session read.
  const dir = join(work, 'module-floor');
  cpSync(join(buildDir, 'ui-dist'), dir, { recursive: true });
  for (const [kind, screen, start, bound] of [
    ['module-config', undefined, false, false],
    ['module-screen-config', signin, true, false],
    ['module-bound-config', signin, true, true],
    ['module-bound-restore', restore, true, true],
  ]) {
    const what = kind.endsWith('restore') ? 'restore' : 'config';
    const { page, script } = floorModulePage(what, pageOptions, screen, `/${kind}.js`, start, bound);
    writeFileSync(join(dir, `${kind}.js`), script);
    screens[kind] = file(`${kind}.html`, page);
  }
  // The bound sign-in floor again, its screens rendered by the client's framework.
  const preact = 'module-bound-preact-config';
  const { page, script } = floorModulePage('config', pageOptions, signin, `/${preact}.js`, true, true, preactDraw);
  writeFileSync(join(work, `${preact}.src.js`), script);
  await bundle(join(work, `${preact}.src.js`), join(dir, `${preact}.js`), join(root, 'node_modules'));
  screens[preact] = file(`${preact}.html`, page);
  screens.moduleDir = dir;
  return screens;
}

// ---------- one run of each kind ----------

// A run that stalls (this shared machine's X server has been seen not to answer a new
// connection) is ended and tried once more rather than holding up the whole bench.
async function attempt(what, once) {
  try {
    return await once();
  } catch (err) {
    log(`${what}: ${err instanceof Error ? err.message : String(err)}; trying once more`);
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

const since = (run, at) => (typeof at === 'number' ? at - run.t0 : NaN);

/** Milestones of one start-up, in ms since spawn. */
function milestones(run, v) {
  return {
    gtk: since(run, run.times.gtk),
    web: since(run, run.times.web),
    docReceived: since(run, v.docReceived),
    paint: since(run, v.paint?.at),
    evaluated: since(run, v.evaluated),
    sent: since(run, v.sent),
    answered: since(run, v.answered),
    inDom: since(run, v.readyDom),
    ready: since(run, v.ready),
    loaded: since(run, run.times.loaded),
    requests: (v.requests ?? []).map(([path, a, b]) => `${path} ${f0(since(run, a))}–${f0(since(run, b))}`),
  };
}

// JavaScriptCore's own timers: each script's and function's parse and bytecode compile, written to
// the web process's standard error. Writing them costs time, so they run only in starts of their own.
const scriptTimerEnv = { JSC_reportParseTimes: '1', JSC_reportBytecodeCompileTimes: '1' };
const scriptStarts = 5;

/** Parse and bytecode-compile time (ms) and the units compiled, summed over one program's reports. */
function scriptTimes(text) {
  const ms = (re) => [...text.matchAll(re)].map((m) => Number(m[1]));
  const sum = (xs) => xs.reduce((a, x) => a + x, 0);
  const compiles = ms(/^Compiled \S+ into bytecode \d+ instructions in ([\d.]+) ms/gm);
  return { parse: sum(ms(/^Parsed \S+ in ([\d.]+) ms/gm)), compile: sum(compiles), units: compiles.length };
}

/**
 * kind: bare | tick (trivial page), config | restore (the floor pages above), or page: the
 * client's own built interface in the floor, without the bridge (so it shows the sign-in screen),
 * which tells the cost of the interface from the cost of the shell around it.
 */
function floorRun(kind, keep = false, timed = false) {
  return attempt(`floor (${kind})`, async () => {
    if (kind.endsWith('restore')) await rememberSession();
    const dist = join(buildDir, 'ui-dist');
    // As the client does, the restore floors read the stored token as they start.
    const secret = ['--secret-schema', 'com.quorvelx.app', '--read-ahead', sessionKey];
    const args =
      kind === 'page'
        ? ['--dir', dist, '--script', hookFiles.signin]
        : kind === 'tick' || kind === 'tick-rests'
          ? [`--${kind}`]
          : kind === 'config'
            ? ['--page', floorPages.config]
            : kind === 'restore'
              ? ['--page', floorPages.restore, ...secret]
              : kind === 'screen-config' || kind.startsWith('screen-tick')
                ? ['--page', (await screenPages())[kind], '--dir', dist]
                : kind === 'screen-restore'
                  ? ['--page', (await screenPages())[kind], '--dir', dist, ...secret]
                  : kind.startsWith('module-')
                    ? [
                        '--page',
                        (await screenPages())[kind],
                        '--dir',
                        (await screenPages()).moduleDir,
                        ...secret,
                        ...(kind.startsWith('module-bound-') ? ['--bridge'] : []),
                      ]
                    : [];
    const run = launch(bins.floor, timed ? scriptTimerEnv : {}, args, timed);
    let result;
    // Every floor but the plain pages and the ticking screen reports its milestones.
    if (!['bare', 'tick', 'tick-rests'].includes(kind) && !kind.startsWith('screen-tick')) {
      const line = await until(run, run.waitLine(/^FLOOR-REPORT /));
      const report = JSON.parse(line.slice('FLOOR-REPORT '.length));
      if (!report.ok) {
        await stop(run);
        throw new Error(`floor page failed: ${report.error}`);
      }
      await until(run, run.waitLine(/^FLOOR-LOADED /));
      result = { run, ...milestones(run, kind === 'page' ? report.value : report), early: report.early };
    } else {
      const line = await until(run, run.waitLine(/^FLOOR-LOADED \d+/));
      const loaded = Number(line.split(' ')[1]) / 1000 - run.t0;
      result = { run, loaded, ready: loaded, gtk: since(run, run.times.gtk), web: since(run, run.times.web) };
    }
    const xid = await until(run, run.waitLine(/^FLOOR-WINDOW \d+/));
    result.xid = xid.split(' ')[1];
    if (!keep) await stop(run);
    if (timed) result.script = scriptTimes(run.stderr());
    return result;
  });
}

function clientRun(kind, keep = false, timed = false) {
  return attempt(`client (${kind})`, () => clientOnce(kind, keep, timed));
}

async function clientOnce(kind, keep, timed) {
  if (kind === 'signin') await forgetSession();
  else await rememberSession();
  const env = { QUORVEL_TEST_SCRIPT: hookFiles[kind], ...(timed ? scriptTimerEnv : {}) };
  const run = launch(bins.client, env, [], timed);
  const v = await until(run, hookResult(run));
  const xid = (await until(run, run.waitLine(/^QUORVEL-TEST-WINDOW \d+/))).split(' ')[1];
  if (!keep) await stop(run);
  return {
    run,
    xid,
    script: timed ? scriptTimes(run.stderr()) : undefined,
    paint: v.paint ? v.paint.at - run.t0 : NaN,
    paintKind: v.paint?.name ?? 'none',
    late: !!v.already,
    ...milestones(run, v),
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
function f0(x) {
  return Number.isFinite(x) ? x.toFixed(0) : 'n/a';
}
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

function printGrid(head, body) {
  const widths = head.map((h, i) => Math.max(h.length, ...body.map((b) => String(b[i]).length)));
  const fmt = (cells) => `| ${cells.map((c, i) => String(c).padEnd(widths[i])).join(' | ')} |`;
  console.log(fmt(head));
  console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
  for (const b of body) console.log(fmt(b));
}

function printTable() {
  printGrid(
    ['Figure', 'Client: median (min–max)', 'Floor: median', 'Ratio: median (min–max)', 'Target', 'Result'],
    rows.map((r) => [r.figure, r.client, r.floor, r.ratio, r.target, r.met]),
  );
}

// Filled by startup() and steady(); printed after the main table.
const breakdowns = [];
const memoryRows = [];
const mappingRows = [];
const threadRows = [];
const scriptRows = [];

const stages = [
  ['gtk', 'GTK ready (loop runs, window about to be made)'],
  ['web', 'web process up (load started)'],
  ['docReceived', 'document received'],
  ['evaluated', 'script evaluated (DOMContentLoaded)'],
  ['paint', 'first contentful paint'],
  ['sent', 'first request sent'],
  ['answered', 'answer received'],
  ['inDom', 'screen complete in the DOM'],
  ['ready', 'screen interactive (frame after)'],
];

/** The run whose ready time is the median of its kind: one real run, not a mix of runs. */
function medianRun(runs) {
  const m = median(runs.map((r) => r.ready));
  return runs.reduce((best, r) => (Math.abs(r.ready - m) < Math.abs(best.ready - m) ? r : best));
}

function breakdown(title, floorRuns, clientRuns) {
  const f = medianRun(floorRuns);
  const c = medianRun(clientRuns);
  const body = [['process start', '0', '', '0', '', '']];
  let pf = 0;
  let pc = 0;
  for (const [key, label] of stages) {
    body.push([label, f0(f[key]), f0(f[key] - pf), f0(c[key]), f0(c[key] - pc), f0(c[key] - f[key])]);
    if (Number.isFinite(f[key])) pf = f[key];
    if (Number.isFinite(c[key])) pc = c[key];
  }
  body.push(['(load-finished)', f0(f.loaded), '', f0(c.loaded), '', f0(c.loaded - f.loaded)]);
  breakdowns.push({ title, body, requests: { floor: f.requests, client: c.requests } });
}

// ---------- phases ----------

/** The list starting at its i-th entry (wrapping), so that no kind always runs first. */
const rotated = (list, i) => list.slice(i % list.length).concat(list.slice(0, i % list.length));

async function startup() {
  const kinds = allKinds.filter((k) => startupKinds.has(k));
  log(`start-up: one warm-up round, then ${rounds} rounds of ${kinds.join(', ')} (order rotated)`);
  const one = (k, timed = false) =>
    k === 'restore-floor'
      ? floorRun('restore')
      : k.startsWith('screen') || k.startsWith('module') || ['bare', 'config', 'page'].includes(k)
        ? floorRun(k, false, timed)
        : clientRun(k, false, timed);
  for (const k of kinds) await one(k);
  const runs = Object.fromEntries(kinds.map((k) => [k, []]));
  for (let i = 0; i < rounds; i++) {
    const order = rotated(kinds, i);
    for (const k of order) runs[k][i] = await one(k);
    log(`round ${i + 1}: ` + kinds.map((k) => `${k} ${f0(runs[k][i].ready)} ms`).join(', '));
  }
  if (kinds.length < allKinds.length) {
    // A subset, for quick checks while profiling: each kind's median milestones only.
    for (const k of kinds) {
      const m = medianRun(runs[k]);
      log(
        `${k}: ` +
          stages.map(([key]) => `${key} ${f0(m[key])}`).join(', ') +
          `; ready median ${f0(median(runs[k].map((r) => r.ready)))} ms`,
      );
    }
    return;
  }
  if (runs['module-bound-config']) {
    const early = runs['module-bound-config'].filter((r) => r.early).length;
    log(`bound floor: the stored session answered before the configuration in ${early} of ${rounds} rounds`);
  }
  const late = [...runs.signin, ...runs.restore].filter((r) => r.late).length;
  if (late) log(`${late} run(s) reached their screen before the hook could watch; their time is an upper bound`);
  const ms = (xs) => withSpread(xs, f0) + ' ms';
  const ratio = (a, b, key = 'ready') => a.map((x, i) => x[key] / b[i][key]);
  const ready = (k) => runs[k].map((r) => r.ready);
  const bare = f0(median(ready('bare'))) + ' ms';
  row('Floor: trivial page, load-finished', '', ms(ready('bare')), '', '', undefined);
  row(
    'Floor: configuration GET painted',
    '',
    ms(ready('config')),
    'over trivial ' + withSpread(ratio(runs.config, runs.bare), f2),
    '',
    undefined,
  );
  row(
    'Floor: token read + renewal POST painted',
    '',
    ms(ready('restore-floor')),
    'over trivial ' + withSpread(ratio(runs['restore-floor'], runs.bare), f2),
    '',
    undefined,
  );
  const pg = ratio(runs.page, runs.config);
  row(
    'Client interface in the floor (no bridge), sign-in interactive',
    ms(ready('page')),
    f0(median(ready('config'))) + ' ms (config GET)',
    withSpread(pg, f2),
    '',
    undefined,
  );
  const paints = runs.signin.map((r) => r.paint);
  const kind = [...new Set(runs.signin.map((r) => r.paintKind))].join('/');
  row(
    `(a) first paint, loading view (${kind})`,
    ms(paints),
    bare,
    withSpread(
      paints.map((p, i) => p / runs.bare[i].ready),
      f2,
    ),
    '',
    undefined,
  );
  row(
    'Client load-finished',
    ms(runs.signin.map((r) => r.loaded)),
    bare,
    withSpread(
      runs.signin.map((r, i) => r.loaded / runs.bare[i].ready),
      f2,
    ),
    '',
    undefined,
  );
  const b = ratio(runs.signin, runs.config);
  row(
    '(b) sign-in interactive, no token',
    ms(ready('signin')),
    f0(median(ready('config'))) + ' ms (config GET)',
    withSpread(b, f2),
    '≤ 1.05 × config floor',
    median(b) <= 1.05,
  );
  row('(b) against the trivial floor', '', bare, withSpread(ratio(runs.signin, runs.bare), f2), '', undefined);
  const c = ratio(runs.restore, runs['restore-floor']);
  row(
    '(c) connect tab after restore',
    ms(ready('restore')),
    f0(median(ready('restore-floor'))) + ' ms (2 requests)',
    withSpread(c, f2),
    '≤ 1.10 × two-request floor',
    median(c) <= 1.1,
  );
  row('(c) against the trivial floor', '', bare, withSpread(ratio(runs.restore, runs.bare), f2), '', undefined);
  // The same floors with the client's screen drawn in place of the answer.
  for (const [kind, what, figure] of [
    [
      'screen-config',
      'b',
      "Floor: configuration GET, then the client's sign-in screen as markup (its stylesheet, no script)",
    ],
    [
      'screen-restore',
      'c',
      "Floor: token read + renewal POST, then the client's Connect tab as markup (its stylesheet, no script)",
    ],
  ]) {
    const client = what === 'b' ? runs.signin : runs.restore;
    row(figure, '', ms(ready(kind)), `(${what}) over this ` + withSpread(ratio(client, runs[kind]), f2), '', undefined);
  }
  // Under the client's document rules (no inline script) and start (the loading view, and no sign-in
  // screen before the stored session has been read): what the client's own script and screens add.
  row(
    'Floor as the client starts: module script, loading view, stored session read beside the GET, then the sign-in screen',
    '',
    ms(ready('module-screen-config')),
    '(b) over this ' + withSpread(ratio(runs.signin, runs['module-screen-config']), f2),
    '',
    undefined,
  );
  // What else the client is bound to before its screen is interactive, done the same way: its
  // bridge scripts and private world (carrying the token read and, for the restore, the close hold
  // awaited before the renewal leaves), its stored preferences read, and the sign-in screen drawn as
  // it stands before the configuration when the stored session answers first.
  for (const [kind, what, limit, figure] of [
    [
      'module-bound-config',
      'b',
      1.05,
      "Floor bound as the client: the same, and the client's bridge scripts, the stored preferences read, the screen before its configuration",
    ],
    [
      'module-bound-preact-config',
      'b',
      null,
      "The same bound floor, each of its screens rendered by Preact (the client's framework) from the same markup",
    ],
    [
      'module-bound-restore',
      'c',
      1.1,
      "Floor bound as the client, restore: module script, loading view, preferences, token read and close hold through the client's bridge, renewal POST, then the Connect tab",
    ],
  ]) {
    const client = what === 'b' ? runs.signin : runs.restore;
    const over = ratio(client, runs[kind]);
    row(
      figure,
      '',
      ms(ready(kind)),
      `(${what}) over this ` + withSpread(over, f2),
      limit ? `≤ ${f2(limit)} × this floor` : '',
      limit ? median(over) <= limit : undefined,
    );
    // The same from the moment the web process is up: the part the pages decide, without the spread
    // of the process start, which both share.
    const page = (r) => r.ready - r.web;
    row(
      `(${what}) from the web process up to interactive, against this floor`,
      ms(client.map(page)),
      ms(runs[kind].map(page)),
      withSpread(
        client.map((r, i) => page(r) / page(runs[kind][i])),
        f2,
      ),
      '',
      undefined,
    );
  }
  const sent = (k) => runs[k].map((r) => r.sent);
  const sentOver = (k) => ratio(runs.signin, runs[k], 'sent');
  row(
    'First configuration request sent (ms since spawn)',
    ms(sent('signin')),
    f0(median(sent('config'))) + ' ms (config floor)',
    withSpread(sentOver('config'), f2),
    '≤ 1.05 × config floor',
    median(sentOver('config')) <= 1.05,
  );
  row(
    "The same, the floor's script a module file as the client's (no inline script)",
    '',
    ms(sent('module-config')),
    'client over this ' + withSpread(sentOver('module-config'), f2),
    '',
    undefined,
  );
  breakdown('Sign-in: configuration floor against the client', runs.config, runs.signin);
  breakdown(
    'Sign-in: the same floor showing the sign-in screen as markup against the client',
    runs['screen-config'],
    runs.signin,
  );
  breakdown(
    'Sign-in: configuration floor against the client interface in the floor (no bridge)',
    runs.config,
    runs.page,
  );
  breakdown(
    'Sign-in: the floor that starts as the client (module script, loading view, stored session read) against the client',
    runs['module-screen-config'],
    runs.signin,
  );
  breakdown(
    'Sign-in: the floor bound as the client (its bridge scripts, preferences read, screen before its configuration) against the client',
    runs['module-bound-config'],
    runs.signin,
  );
  breakdown(
    'Sign-in: the same bound floor, its screens rendered by Preact, against the client',
    runs['module-bound-preact-config'],
    runs.signin,
  );
  breakdown('Restore: two-request floor against the client', runs['restore-floor'], runs.restore);
  breakdown(
    'Restore: the floor bound as the client (loading view, preferences, token read and close hold through its bridge) against the client',
    runs['module-bound-restore'],
    runs.restore,
  );
  breakdown(
    'Restore: the same floor showing the Connect tab as markup against the client',
    runs['screen-restore'],
    runs.restore,
  );
  await scriptFrontEnd(one);
}

/**
 * What the engine spends parsing and compiling each program's scripts to bytecode, by its own
 * timers, in starts of their own: the part of a start that grows with the script it is given.
 */
async function scriptFrontEnd(one) {
  // Each client run beside the floor it is read against.
  const kinds = [
    ['signin', 'Client, sign-in', 'module-bound-preact-config'],
    ['module-bound-preact-config', 'Bound sign-in floor drawn by Preact'],
    ['module-bound-config', 'Bound sign-in floor'],
    ['restore', 'Client, restore', 'module-bound-restore'],
    ['module-bound-restore', 'Bound restore floor'],
  ];
  const times = Object.fromEntries(kinds.map(([k]) => [k, []]));
  for (let i = 0; i < scriptStarts; i++) {
    for (const [k] of rotated(kinds, i)) {
      times[k].push((await one(k, true)).script);
    }
  }
  const at = (k, key) => median(times[k].map((t) => t[key]));
  const both = (k) => median(times[k].map((t) => t.parse + t.compile));
  for (const [k, title, floor] of kinds) {
    scriptRows.push([
      title,
      at(k, 'parse').toFixed(2),
      at(k, 'compile').toFixed(2),
      both(k).toFixed(2),
      f0(at(k, 'units')),
      floor ? `${(both(k) - both(floor)).toFixed(2)} (${floor})` : '',
    ]);
  }
}

/**
 * The web process's main thread (its thread id is the process id): its run time in nanoseconds and
 * how often it has waited, each wait ended by a wake-up (timer, message or another thread's work).
 */
function webMainThread(web) {
  if (!web) return null;
  try {
    const ns = Number(readFileSync(`/proc/${web}/task/${web}/schedstat`, 'utf8').split(' ')[0]);
    const status = readFileSync(`/proc/${web}/task/${web}/status`, 'utf8');
    return { ns, waits: Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(status)?.[1] ?? NaN) };
  } catch {
    return null;
  }
}

/** CPU seconds per minute over the tree during `seconds`, and PSS at the end (median of 3 reads). */
async function observe(run, seconds, settle = settleSeconds) {
  await sleep(settle * 1000);
  const t = epoch();
  const webPid = tree(run.child.pid).find((p, i) => roleOf(p, i) === 'web');
  const main0 = webMainThread(webPid);
  const { secs, lost, webKinds } = await cpuDuring(run.child.pid, seconds * 1000, webPid);
  const main1 = webMainThread(webPid);
  const minutes = (epoch() - t) / 60000;
  let mappings = NaN;
  try {
    mappings = readFileSync(`/proc/${webPid}/maps`, 'utf8').trimEnd().split('\n').length;
  } catch {
    // gone meanwhile
  }
  const webMain =
    main0 && main1
      ? {
          cpuPerMin: (main1.ns - main0.ns) / 1e9 / minutes,
          wakesPerS: (main1.waits - main0.waits) / (minutes * 60),
          kinds: Object.fromEntries(Object.entries(webKinds).map(([k, v]) => [k, v / minutes])),
        }
      : null;
  if (lost) log(`${lost} thread(s) ended during a CPU observation; their share after their last read is not counted`);
  const cpuRoles = Object.fromEntries(Object.keys(secs).map((k) => [k, secs[k] / minutes]));
  const perMin = Object.values(cpuRoles).reduce((a, b) => a + b, 0);
  const reads = [];
  for (let i = 0; i < 3; i++) {
    const pids = tree(run.child.pid);
    reads.push({ pss: pssByRole(pids), own: pssByRole(pids, 'Private') });
    await sleep(300);
  }
  const total = (r) => r.ui + r.web + r.network + r.other;
  const mid = reads.sort((a, b) => total(a.pss) - total(b.pss))[1];
  const maps = pssByMapping(tree(run.child.pid));
  return {
    maps,
    perMin,
    cpuRoles,
    webMain,
    mappings,
    pssMiB: total(mid.pss) / 1024,
    ownMiB: total(mid.own) / 1024,
    roles: mid.pss,
    ownRoles: mid.own,
    procs: tree(run.child.pid).length,
  };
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

// Minimising as a window manager does it (ICCCM: the manager unmaps the window and marks it
// iconic); GDK reports an unmap it did not ask for as iconified, and WebKit then hides the page.
// The test X server runs no window manager that would act on a minimise request.
const minimise = (xid) => runTo('xdotool', ['windowunmap', '--sync', xid]);

async function steady() {
  log(
    `memory and CPU: ${reps} reps of floor idle, floor tick, sign-in idle, interface in the floor (${idleSeconds} s) and connected ` +
      `(${connectedSeconds} s visible, then ${idleSeconds} s minimised)`,
  );
  const floor = [];
  const floorTick = [];
  const idle = [];
  const connected = [];
  const hidden = [];
  const pageIdle = [];
  const floorTickHidden = [];
  const floorRestsHidden = [];
  const screenIdle = [];
  const screenTick = [];
  const screenTickHidden = [];
  const heapTick = [];
  const heapTickHidden = [];
  const switchTick = [];
  const switchTickHidden = [];
  const none = {
    perMin: NaN,
    cpuRoles: {},
    webMain: null,
    mappings: NaN,
    pssMiB: NaN,
    ownMiB: NaN,
    roles: {},
    ownRoles: {},
    procs: 0,
    maps: new Map(),
  };
  const watch = async (on, start, seconds, then) => {
    if (!steadyRuns.has(on)) return none;
    const r = await start();
    const seen = await observe(r.run, seconds);
    if (then) await then(r);
    await stop(r.run);
    return seen;
  };
  // Watched in view, then minimised and watched again: [shown, minimised].
  const watchThenMinimised = async (on, start, seconds) => {
    let minimised = none;
    const shown = await watch(on, start, seconds, async (r) => {
      await minimise(r.xid);
      minimised = await observe(r.run, idleSeconds, 2);
    });
    return [shown, minimised];
  };
  // Watched as long as the client while connected (WebKit's own 30 s memory check then falls into
  // each observation equally often), then minimised.
  const connectedPair = async (on, start, shownTo, minimisedTo) => {
    const [shown, minimised] = await watchThenMinimised(on, start, connectedSeconds);
    shownTo.push(shown);
    minimisedTo.push(minimised);
  };
  for (let i = 0; i < reps; i++) {
    floor.push(await watch('floor', () => floorRun('bare', true), idleSeconds));
    const [tick, tickHidden] = await watchThenMinimised('tick', () => floorRun('tick', true), idleSeconds);
    floorTick.push(tick);
    floorTickHidden.push(tickHidden);
    const [, restsHidden] = await watchThenMinimised('tickrests', () => floorRun('tick-rests', true), idleSeconds);
    floorRestsHidden.push(restsHidden);
    idle.push(await watch('signin', () => clientRun('signin', true), idleSeconds));
    pageIdle.push(await watch('page', () => floorRun('page', true), idleSeconds));
    screenIdle.push(await watch('screen', () => floorRun('screen-config', true), idleSeconds));
    await connectedPair('screentick', () => floorRun('screen-tick', true), screenTick, screenTickHidden);
    await connectedPair('screenheap', () => floorRun('screen-tick-heap', true), heapTick, heapTickHidden);
    await connectedPair('screenswitch', () => floorRun('screen-tick-switched', true), switchTick, switchTickHidden);
    await connectedPair('connected', () => clientRun('connect', true), connected, hidden);
    log(
      `rep ${i + 1}: PSS floor ${f0(floor[i].pssMiB)} MiB, sign-in ${f0(idle[i].pssMiB)} MiB, connected ${f0(connected[i].pssMiB)} MiB; ` +
        `CPU/min floor ${f3(floor[i].perMin)} s, floor 1 s tick ${f3(floorTick[i].perMin)} s, sign-in ${f3(idle[i].perMin)} s, ` +
        `connected ${f3(connected[i].perMin)} s, minimised ${f3(hidden[i].perMin)} s; ` +
        `processes ${floor[i].procs}/${idle[i].procs}/${connected[i].procs}`,
    );
    log(
      `rep ${i + 1} connected CPU by process: ${JSON.stringify(connected[i].cpuRoles)}; minimised ${JSON.stringify(hidden[i].cpuRoles)}`,
    );
  }
  const fp = floor.map((x) => x.pssMiB);
  const ratio = (xs) => xs.map((x, i) => x.pssMiB / fp[i]);
  const ri = ratio(idle);
  const rc = ratio(connected);
  row('PSS idle, trivial floor (process tree)', '', withSpread(fp, f0) + ' MiB', '', '', undefined);
  row(
    'PSS idle, sign-in screen',
    withSpread(
      idle.map((x) => x.pssMiB),
      f0,
    ) + ' MiB',
    f0(median(fp)) + ' MiB',
    withSpread(ri, f2),
    '≤ 1.05 × floor',
    median(ri) <= 1.05,
  );
  row(
    `PSS after ${connectedSeconds} s connected`,
    withSpread(
      connected.map((x) => x.pssMiB),
      f0,
    ) + ' MiB',
    f0(median(fp)) + ' MiB',
    withSpread(rc, f2),
    '≤ 1.05 × floor',
    median(rc) <= 1.05,
  );
  const fo = floor.map((x) => x.ownMiB);
  const own = (xs) => xs.map((x, i) => x.ownMiB / fo[i]);
  row(
    'Private memory idle, sign-in screen',
    withSpread(
      idle.map((x) => x.ownMiB),
      f0,
    ) + ' MiB',
    f0(median(fo)) + ' MiB',
    withSpread(own(idle), f2),
    '',
    undefined,
  );
  row(
    `Private memory after ${connectedSeconds} s connected`,
    withSpread(
      connected.map((x) => x.ownMiB),
      f0,
    ) + ' MiB',
    f0(median(fo)) + ' MiB',
    withSpread(own(connected), f2),
    '',
    undefined,
  );
  row(
    'PSS idle, client interface in the floor (no bridge)',
    withSpread(
      pageIdle.map((x) => x.pssMiB),
      f0,
    ) + ' MiB',
    f0(median(fp)) + ' MiB',
    withSpread(ratio(pageIdle), f2),
    '',
    undefined,
  );
  const versus = (client, floorRuns) =>
    withSpread(
      client.map((x, i) => x / floorRuns[i]),
      f2,
    );
  // A floor's own figure, and the client's over it run by run.
  const floorRow = (figure, values, text, what, client) =>
    row(figure, '', text(values), `${what} over this ` + versus(client, values), '', undefined);
  const mibText = (xs) => withSpread(xs, f0) + ' MiB';
  floorRow(
    "PSS idle, floor showing the client's sign-in screen as markup (its stylesheet, no script)",
    screenIdle.map((x) => x.pssMiB),
    mibText,
    'sign-in idle',
    idle.map((x) => x.pssMiB),
  );
  floorRow(
    'PSS, floor showing the connected Connect tab as markup, its one-second figures changing (no other script)',
    screenTick.map((x) => x.pssMiB),
    mibText,
    'connected',
    connected.map((x) => x.pssMiB),
  );
  const ci = idle.map((x) => x.perMin);
  const cf = floor.map((x) => x.perMin);
  const ct = floorTick.map((x) => x.perMin);
  const cc = connected.map((x) => x.perMin);
  const ch = hidden.map((x) => x.perMin);
  const cfText = withSpread(cf, f3) + ' s/min (idle)';
  row('CPU idle, sign-in screen', withSpread(ci, f3) + ' s/min', cfText, '', '≤ 0.1 s/min', median(ci) <= 0.1);
  const rt = cc.map((x, i) => x / ct[i]);
  row(
    'CPU connected, window visible',
    withSpread(cc, f3) + ' s/min',
    withSpread(ct, f3) + ' s/min (1 s tick)',
    withSpread(rt, f2),
    '≤ 1.2 × tick floor',
    median(rt) <= 1.2,
  );
  const rh = ch.map((x, i) => x / cf[i]);
  row(
    'CPU connected, window minimised',
    withSpread(ch, f3) + ' s/min',
    cfText,
    withSpread(rh, f2),
    '≤ idle floor',
    median(ch) <= median(cf),
  );
  const cth = floorTickHidden.map((x) => x.perMin);
  row(
    'CPU, floor with a 1 s text tick, minimised (reference)',
    '',
    withSpread(cth, f3) + ' s/min',
    'minimised client/this ' + f2(median(ch) / median(cth)),
    '',
    undefined,
  );
  const crh = floorRestsHidden.map((x) => x.perMin);
  row(
    'CPU, floor whose 1 s tick rests while hidden (as the client), minimised',
    '',
    withSpread(crh, f3) + ' s/min',
    'minimised client/this ' + versus(ch, crh),
    '',
    undefined,
  );
  const cpuText = (xs) => withSpread(xs, f3) + ' s/min';
  // A floor watched in view and then minimised, each against the client in the same state.
  const cpuFloorPair = (visible, minimised, shown, hiddenRuns) => {
    floorRow(
      visible,
      shown.map((x) => x.perMin),
      cpuText,
      'connected client',
      cc,
    );
    floorRow(
      minimised,
      hiddenRuns.map((x) => x.perMin),
      cpuText,
      'minimised client',
      ch,
    );
  };
  cpuFloorPair(
    'CPU, floor showing the connected Connect tab, its one-second figures drawn as the client draws them, visible',
    'CPU, the same floor minimised (its tick rests while hidden, as the client)',
    screenTick,
    screenTickHidden,
  );
  // The same floor keeping a script heap: the engine's own periodic work over the process's memory
  // (the minimised page's main cost) grows with what it maps.
  cpuFloorPair(
    'CPU, the same floor keeping a script heap (mapping more, nearer the client), visible',
    'CPU, the same floor keeping that heap, minimised',
    heapTick,
    heapTickHidden,
  );
  // The same floor whose switch has been turned on as the client's is: its transitions have run.
  cpuFloorPair(
    'CPU, the same floor after its switch was turned on (its transitions run once, as in the client), visible',
    'CPU, the same floor after its switch was turned on, minimised',
    switchTick,
    switchTickHidden,
  );
  const roles = (xs) =>
    ['ui', 'web', 'network', 'other'].map((k) => {
      const mib = (field) => f0(median(xs.map((x) => (x[field][k] ?? NaN) / 1024)));
      return `${mib('roles')} (${mib('ownRoles')}) MiB, ${f3(median(xs.map((x) => x.cpuRoles[k] ?? NaN)))} s/min`;
    });
  // Where the difference lies, by mapping, in the first rep: what the client maps beyond the
  // trivial floor (shared libraries' pages it touched, fonts, heaps).
  const base = floor[0].maps;
  const same = (screenTick[0] ?? none).maps;
  const names = new Set([...base.keys(), ...idle[0].maps.keys(), ...connected[0].maps.keys(), ...same.keys()]);
  const kib = (m, n) => m.get(n) ?? 0;
  for (const n of [...names].sort(
    (a, b) => kib(connected[0].maps, b) - kib(base, b) - (kib(connected[0].maps, a) - kib(base, a)),
  )) {
    const di = kib(idle[0].maps, n) - kib(base, n);
    const dc = kib(connected[0].maps, n) - kib(base, n);
    const ds = kib(connected[0].maps, n) - kib(same, n);
    if (Math.max(Math.abs(di), Math.abs(dc), Math.abs(ds)) < 200) continue;
    const mib = (x) => (x / 1024).toFixed(1);
    mappingRows.push([n.replace(/^(\w+) .*\//, '$1 '), mib(kib(base, n)), mib(di), mib(dc), mib(ds)]);
  }
  memoryRows.push(['trivial floor, idle', ...roles(floor)]);
  memoryRows.push(['floor, 1 s text tick', ...roles(floorTick)]);
  memoryRows.push(['floor, 1 s text tick, minimised', ...roles(floorTickHidden)]);
  memoryRows.push(['floor, 1 s tick that rests while hidden, minimised', ...roles(floorRestsHidden)]);
  memoryRows.push(["floor, client's sign-in screen as markup, idle", ...roles(screenIdle)]);
  memoryRows.push(["floor, client's Connect tab as markup, its figures changing", ...roles(screenTick)]);
  memoryRows.push(['the same, minimised', ...roles(screenTickHidden)]);
  memoryRows.push(['client, sign-in idle', ...roles(idle)]);
  memoryRows.push(['client interface in the floor (no bridge), sign-in idle', ...roles(pageIdle)]);
  memoryRows.push([`client, ${connectedSeconds} s connected`, ...roles(connected)]);
  memoryRows.push(['client, connected and minimised', ...roles(hidden)]);
  // The web process by thread for the Connect tab, floor against client: the main thread (script,
  // style, layout, paint) with its wake-ups, and the rest of the process (the engine's helpers).
  const threads = (xs) => {
    const m = (f) => median(xs.map((x) => (x.webMain ? f(x) : NaN)));
    return [
      f0(median(xs.map((x) => x.mappings))),
      f2(m((x) => x.webMain.wakesPerS)),
      f3(m((x) => x.webMain.cpuPerMin)),
      f3(m((x) => (x.cpuRoles.web ?? NaN) - x.webMain.cpuPerMin)),
      ...kindNames.map((k) => f3(m((x) => x.webMain.kinds[k]))),
    ];
  };
  threadRows.push(["floor, client's Connect tab as markup, its figures changing", ...threads(screenTick)]);
  threadRows.push([`client, ${connectedSeconds} s connected`, ...threads(connected)]);
  threadRows.push([`floor, the same with ${retainedObjects} script objects kept`, ...threads(heapTick)]);
  threadRows.push(['floor, the same after its switch was turned on', ...threads(switchTick)]);
  threadRows.push(['floor, the same, minimised', ...threads(screenTickHidden)]);
  threadRows.push([
    `floor, the same with ${retainedObjects} script objects kept, minimised`,
    ...threads(heapTickHidden),
  ]);
  threadRows.push(['floor, the same after its switch was turned on, minimised', ...threads(switchTickHidden)]);
  threadRows.push(['client, connected and minimised', ...threads(hidden)]);
}

async function sizes() {
  const entries = (await runTo(bins.sizes, []))
    .trim()
    .split('\n')
    .map((l) => {
      const [path, compressed, plain] = l.split(' ');
      return { path, compressed: Number(compressed), plain: Number(plain) };
    });
  const pick = (ext) => entries.find((e) => e.path.endsWith(ext));
  const js = pick('.js');
  const css = pick('.css');
  row(
    `Script ${js.path} (plain ${js.plain} B)`,
    `${js.compressed} B Brotli`,
    'reference 90707 B',
    f2(js.compressed / 90707),
    '≤ 20 KB (20000 B)',
    js.compressed <= 20000,
  );
  row(
    `Stylesheet ${css.path} (plain ${css.plain} B)`,
    `${css.compressed} B Brotli`,
    'reference 5046 B',
    f2(css.compressed / 5046),
    '≤ 4 KB (4000 B)',
    css.compressed <= 4000,
  );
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
  const med = (name) => report.benchmarks.find((b) => b.run_name.startsWith(name) && b.aggregate_name === 'median');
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
  console.log(
    `Medians of ${rounds} start-up rounds and ${reps} memory/CPU reps; floors run with the client's ` +
      'compositing policy and data-manager setup, alternating with the client in this run.',
  );
  console.log('');
  printTable();
  for (const b of breakdowns) {
    console.log('');
    console.log(`${b.title} (the median run of each; ms since spawn, and the step from the milestone above)`);
    console.log('');
    printGrid(['Milestone', 'Floor: at', 'Floor: step', 'Client: at', 'Client: step', 'Client − floor'], b.body);
    console.log('');
    console.log(
      `Requests (start–end, ms since spawn): floor ${b.requests.floor.join(', ') || 'none'}; ` +
        `client ${b.requests.client.join(', ') || 'none'}`,
    );
  }
  if (scriptRows.length) {
    console.log('');
    console.log(
      `Script parse and bytecode compile per start, by JavaScriptCore's own timers (medians of ${scriptStarts} starts of ` +
        'their own, over the whole run of each program; ms)',
    );
    console.log('');
    printGrid(['Run', 'Parse', 'Bytecode compile', 'Both', 'Units compiled', 'Both: client − floor'], scriptRows);
  }
  if (memoryRows.length) {
    console.log('');
    console.log('PSS (private part) and CPU by process (medians; memory at the end of the observation)');
    console.log('');
    printGrid(['Run', 'Program', 'Web process', 'Network process', 'Other'], memoryRows);
  }
  if (threadRows.length) {
    console.log('');
    console.log(
      'The web process by thread, Connect tab (medians): its main thread and everything else it runs; ' +
        'of the rest, by thread name: ' +
        allThreadKinds.map(([, , , said]) => said).join(', '),
    );
    console.log('');
    printGrid(
      [
        'Run',
        'Web process mappings',
        'Main thread: wake-ups/s',
        'Main thread: CPU s/min',
        'Other threads: CPU s/min',
        ...allThreadKinds.map(([, , column]) => `${column} s/min`),
      ],
      threadRows,
    );
  }
  if (mappingRows.length) {
    console.log('');
    console.log(
      'PSS by mapping where the client differs from the trivial floor or the Connect tab floor by 0.2 MiB or more (first rep; MiB)',
    );
    console.log('');
    printGrid(
      [
        'Process and mapping',
        'Floor, idle',
        'Sign-in idle − floor',
        'Connected − floor',
        'Connected − Connect tab floor',
      ],
      mappingRows,
    );
  }
} catch (err) {
  console.error(`bench failed: ${err instanceof Error ? err.stack : String(err)}`);
  process.exitCode = 1;
} finally {
  for (const child of live) child.kill('SIGKILL');
  await service.close();
  rmSync(work, { recursive: true, force: true });
  process.exit(process.exitCode ?? 0);
}
