import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { demoNodes, type ConnectionCore, type ConnectionStatus, type RouteMode } from '../core';
import type { ClientKey } from '../locale';
import { errorText, withSessionRetry } from '../api';
import type { CheckinResult, CheckinStatus } from '../api';
import { formatBytes, formatDuration, formatRate } from '../format';
import { useApp, useConnection } from '../state';
import { CountryFlag, InitialAvatar, LevelBadge, SegmentedControl, useNameKey } from '../widgets';
import { ArrowDownIcon, ArrowUpIcon, BoltIcon, ChevronRightIcon, GiftIcon, PowerIcon, RouteIcon } from '../icons';
import { changeMode, expiryLine, getData, levelKey, postData, usableNodeId, userName } from './shared';
import '../styles/screens.css';

type Checkin = { done: boolean; minutes: number } | null;

const localDay = () => new Date().toDateString();

const stateKey: Record<ConnectionStatus, ClientKey> = {
  disconnected: 'home.disconnected',
  connecting: 'home.connecting',
  connected: 'home.connected',
  disconnecting: 'home.disconnecting',
};

// What the screen shows of the engine apart from the figures that change every second.
const SCREEN_FIELDS = ['status', 'error', 'activeNodeId'] as const;

type Figure = (core: ConnectionCore) => string;

const clockText: Figure = (core) => {
  const snap = core.snapshot();
  if (snap.status !== 'connected' || snap.connectedAt == null) return '';
  const time = formatDuration(core.connectedFor());
  return snap.latencyMs ? `${time} · ${snap.latencyMs} ms` : time;
};
const downText: Figure = (core) => formatRate(core.snapshot().downRate);
const upText: Figure = (core) => formatRate(core.snapshot().upRate);
const totalText: Figure = (core) => formatBytes(core.snapshot().totalBytes);

/**
 * A figure that changes every second, written by the engine's tick straight into its place rather than
 * by rendering the screen again: nothing else is diffed each second. Each new value is a new node:
 * the engine redraws a replaced node once, while a text node changed in place keeps it drawing frames
 * for a good part of each second. Hidden, it draws nothing; shown again, it draws what is current.
 */
function LiveFigure({ figure, clock = false }: { figure: Figure; clock?: boolean }) {
  const { core } = useApp();
  const box = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const host = box.current!;
    let shown: string | null = null;
    let id: ReturnType<typeof setTimeout> | undefined;
    const draw = () => {
      if (document.hidden) return;
      const text = figure(core);
      if (text !== shown) {
        shown = text;
        const node = document.createElement('span');
        node.textContent = text;
        host.replaceChildren(node);
      }
      // The clock also moves on its own: a second after it was last drawn, unless the engine's tick
      // (due no later) has drawn it first, so it wakes nobody while the engine ticks.
      if (clock) {
        clearTimeout(id);
        id = core.snapshot().status === 'connected' ? setTimeout(draw, 1000) : undefined;
      }
    };
    const onShow = () => {
      if (document.hidden) clearTimeout(id);
      else draw();
    };
    draw();
    const off = core.subscribe(draw);
    document.addEventListener('visibilitychange', onShow);
    return () => {
      off();
      clearTimeout(id);
      document.removeEventListener('visibilitychange', onShow);
    };
  }, [core, figure, clock]);
  return <span ref={box} />;
}

/** The time connected and the latency: the one line of the screen that changes every second. */
function ClockLine() {
  return (
    <div class="hm-time">
      <LiveFigure figure={clockText} clock />
    </div>
  );
}

function RateChips() {
  return (
    <div class="hm-chips">
      <span class="hm-chip">
        <ArrowDownIcon />
        <LiveFigure figure={downText} />
      </span>
      <span class="hm-chip">
        <ArrowUpIcon />
        <LiveFigure figure={upText} />
      </span>
      <span class="hm-chip">
        <BoltIcon size={14} />
        <LiveFigure figure={totalText} />
      </span>
    </div>
  );
}

export function HomeScreen({ onOpen }: { onOpen: (target: 'buy' | 'nodes' | 'route') => void }) {
  const app = useApp();
  const { me, prefs, core, t, toast, reloadMe } = app;
  const snap = useConnection(SCREEN_FIELDS);
  const [checkin, setCheckin] = useState<Checkin>(null);
  const [claiming, setClaiming] = useState(false);
  const checkinName = useNameKey<HTMLButtonElement>(checkin ? `${checkin.done}:${checkin.minutes}` : '');

  const status = snap.status;
  const on = status === 'connected';
  const busy = status === 'connecting' || status === 'disconnecting';
  const stateLabel = t(stateKey[status]);
  const nodeId = usableNodeId(prefs.nodeId, me);

  // Loaded again when the local day changes, so a window left open past midnight offers the new
  // day's reward: noticed within a minute, or as soon as the window is shown or focused again.
  const [day, setDay] = useState(localDay);
  useEffect(() => {
    const check = () => setDay(localDay());
    const id = setInterval(check, 60_000);
    addEventListener('focus', check);
    document.addEventListener('visibilitychange', check);
    return () => {
      clearInterval(id);
      removeEventListener('focus', check);
      document.removeEventListener('visibilitychange', check);
    };
  }, []);

  useEffect(() => {
    let live = true;
    withSessionRetry(() => getData<CheckinStatus>('/checkin')).then(
      (s) => {
        if (live && s && typeof s === 'object') {
          setCheckin({ done: !!s.checkedInToday, minutes: s.rewardMinutes });
        }
      },
      () => {
        // A failed load only hides the card.
        if (live) setCheckin(null);
      },
    );
    return () => {
      live = false;
    };
  }, [day]);

  const tapSwitch = () => {
    if (busy) return;
    if (on) void core.stop();
    else if (me?.hasAccess) void core.start({ nodeId, mode: prefs.mode });
    else toast(t('home.noAccess'));
  };

  const claim = async () => {
    if (!checkin || checkin.done || claiming) return;
    setClaiming(true);
    try {
      const r = await withSessionRetry(() => postData<CheckinResult>('/checkin'));
      setCheckin({ done: true, minutes: r.rewardMinutes });
      toast(t('home.checkinOk', { n: r.rewardMinutes }));
      await reloadMe();
    } catch (e) {
      toast(errorText(e, t('common.networkError')));
    }
    setClaiming(false);
  };

  const name = userName(me?.email);
  const lineId = snap.activeNodeId ?? nodeId;
  const line = demoNodes.find((n) => n.id === lineId);
  const onOff = (v: boolean) => t(v ? 'home.on' : 'home.off');

  return (
    <main class="screen">
      <h1 class="sr-only">{t('tabs.accel')}</h1>
      <div class="hero hm-hero">
        <div class="hm-id">
          <InitialAvatar name={name} size={42} />
          <div class="grow">
            <div class="flexrow gap8">
              <span class="ellipsis hm-greet">{t('home.greeting', { name })}</span>
              <LevelBadge plus={!!me?.isVip} label={t(levelKey(me))} />
            </div>
            <div class="hm-exp">{expiryLine(t, me)}</div>
          </div>
        </div>
        <button
          type="button"
          class="toggle"
          data-state={status}
          aria-pressed={on}
          aria-busy={busy}
          aria-label={t('home.power')}
          onClick={tapSwitch}
        >
          <span class="knob">
            <PowerIcon />
          </span>
          <span aria-hidden="true">{busy ? '' : t(on ? 'home.tapOff' : 'home.tapOn')}</span>
        </button>
        <div class="hm-status">
          {/* Only the state is announced; the clock below changes every second. A new element
              per text, since the web view announces added nodes but not text changed in place. */}
          <div role="status" class={'hm-state' + (snap.error ? ' hm-err' : '')}>
            <p key={snap.error || stateLabel}>{snap.error || stateLabel}</p>
          </div>
          <ClockLine />
        </div>
        <RateChips />
      </div>
      <div class="sheet scroll with-dock stack">
        {/* Keyed by the line it names: a screen reader learns a new name only from a new element. */}
        <button
          key={line ? line.id : ''}
          type="button"
          class="tile card-row"
          data-opener="nodes"
          onClick={() => onOpen('nodes')}
        >
          {line ? (
            <CountryFlag cc={line.cc} />
          ) : (
            <span class="icon-box">
              <BoltIcon />
            </span>
          )}
          <span class="grow col">
            <span class="small muted">{t('home.lineLabel')}</span>
            <span class="bold ellipsis">{line ? line.name : t('home.smartLine')}</span>
          </span>
          <ChevronRightIcon />
        </button>
        <SegmentedControl<RouteMode>
          label={t('home.modeLabel')}
          value={prefs.mode}
          options={[
            { id: 'smart', name: t('home.modeSmart') },
            { id: 'global', name: t('home.modeGlobal') },
          ]}
          onChange={(mode) => changeMode(app, mode)}
        />
        <button type="button" class="hm-route" data-opener="route" onClick={() => onOpen('route')}>
          <RouteIcon size={15} />
          <span>
            <b>{t('home.routeSettings')}</b>
            {' · '}
            {t('home.routeSummary', { lan: onOff(prefs.lan), cn: onOff(prefs.excludeCn) })}
          </span>
          <ChevronRightIcon size={14} />
        </button>
        {checkin && (
          <button
            key={checkinName.key}
            ref={checkinName.ref}
            type="button"
            class="hm-checkin"
            aria-disabled={claiming || checkin.done}
            onClick={() => void claim()}
          >
            <GiftIcon />
            <span class="grow">
              {checkin.done ? t('home.checkinDone') : t('home.checkinHint', { n: checkin.minutes })}
            </span>
            <span class="pill-btn hm-pill">{t(checkin.done ? 'home.checked' : 'home.checkin')}</span>
          </button>
        )}
        {me && !me.hasAccess && (
          <button type="button" class="hm-noaccess" onClick={() => onOpen('buy')}>
            {t('home.noAccess')}
          </button>
        )}
        <p class="hm-demo">{t('home.demo')}</p>
      </div>
    </main>
  );
}
