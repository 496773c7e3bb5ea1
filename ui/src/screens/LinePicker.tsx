import { useState } from 'preact/hooks';
import { demoNodes } from '../core';
import type { DemoNode } from '../core';
import { useApp, useConnection } from '../state';
import type { JSX } from 'preact';
import type { ClientKey } from '../locale';
import { CountryFlag, Dialog, LatencyMeter, PageHeader, tabListKeys, tabStop } from '../widgets';
import { BoltIcon, CheckIcon, CrownIcon } from '../icons';
import { usableNodeId } from './shared';
import '../styles/screens.css';

type Results = Record<string, number | null>;

const regions = [...new Set(demoNodes.map((n) => n.region))];
const allIds = demoNodes.map((n) => n.id);

// Region names are catalogue texts like any other; an unknown region shows as it is.
const regionKeys: Record<string, ClientKey> = { Asia: 'nodes.asia', America: 'nodes.america', Europe: 'nodes.europe' };

// Arrow keys move between the lines without choosing one: choosing closes the page.
function moveKeys(e: JSX.TargetedKeyboardEvent<HTMLElement>) {
  const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[e.key];
  if (!step) return;
  const all = [...e.currentTarget.querySelectorAll<HTMLElement>('[role=radio]')];
  const at = all.indexOf(document.activeElement as HTMLElement);
  if (at < 0) return;
  e.preventDefault();
  all[(at + step + all.length) % all.length]?.focus();
}

export function LinePicker({ onBack, onBuy }: { onBack: () => void; onBuy: () => void }) {
  const { me, prefs, setPref, t, core } = useApp();
  // Only the line in use: the figures that change every second draw nothing here.
  const snap = useConnection(['activeNodeId']);
  const [filter, setFilter] = useState('all');
  const [results, setResults] = useState<Results>({});
  const [testing, setTesting] = useState(false);
  const [gate, setGate] = useState(false);

  // A PLUS line stored earlier is not what a user without PLUS gets.
  const preferred = usableNodeId(prefs.nodeId, me);

  const test = async () => {
    if (testing) return;
    setTesting(true);
    try {
      setResults(await core.testLatency(allIds));
    } catch {
      // an unfinished test keeps the earlier results
    } finally {
      setTesting(false);
    }
  };

  const choose = (node: DemoNode | null) => {
    if (node && node.tier === 'vip' && !me?.isVip) {
      setGate(true);
      return;
    }
    const nodeId = node ? node.id : null;
    setPref('nodeId', nodeId);
    void core.reload({ nodeId, mode: prefs.mode });
    onBack();
  };

  const marked = (id: string) => preferred === id || (preferred === null && snap.activeNodeId === id);

  const latencyText = (id: string) => {
    if (!(id in results)) return '—';
    const ms = results[id];
    return ms == null ? t('nodes.timeout') : `${ms} ms`;
  };

  // Read after the name: load, latency once tested, and whether the line carries the connection.
  const description = (n: DemoNode) => {
    const parts = [t('nodes.load', { n: n.load })];
    const ms = results[n.id];
    parts.push(!(n.id in results) ? t('nodes.untested') : ms == null ? t('nodes.timeout') : t('nodes.latency', { ms }));
    if (snap.activeNodeId === n.id) parts.push(t('nodes.inUse'));
    return parts.join(', ');
  };

  const tabs = ['all', ...regions];
  const regionName = (r: string) => (r === 'all' ? t('nodes.all') : regionKeys[r] ? t(regionKeys[r]) : r);

  return (
    <main class="screen">
      <PageHeader
        title={t('nodes.title')}
        onBack={onBack}
        right={
          <button type="button" class="tile lp-test" aria-disabled={testing} onClick={() => void test()}>
            {t('nodes.test')}
          </button>
        }
      />
      {/* One choice: the smart row and the lines are the radios of one group, the preferred one
          checked. The line the smart pick connected to keeps its look, and says "in use". */}
      {/* eslint-disable-next-line jsx-a11y/interactive-supports-focus -- the arrow keys of the focused radio bubble here; the group takes no focus */}
      <div class="scroll page-body stack" role="radiogroup" aria-label={t('nodes.title')} onKeyDown={moveKeys}>
        <button
          type="button"
          role="radio"
          class={'hero lp-smart' + (preferred === null ? ' is-on' : '')}
          aria-checked={preferred === null}
          aria-labelledby="lp-smart-name"
          aria-describedby="lp-smart-desc"
          onClick={() => choose(null)}
        >
          <span class="lp-bolt">
            <BoltIcon />
          </span>
          <span class="grow col">
            <span class="xbold" id="lp-smart-name">
              {t('nodes.smart')}
            </span>
            <span class="lp-smart-desc" id="lp-smart-desc">
              {t('nodes.smartDesc')}
            </span>
          </span>
          {preferred === null && <CheckIcon />}
        </button>
        {/* eslint-disable-next-line jsx-a11y/interactive-supports-focus -- the arrow keys of the focused tab bubble here; the list takes no focus */}
        <div
          class="lp-tabs"
          role="tablist"
          aria-label={t('nodes.region')}
          onKeyDown={tabListKeys(tabs, filter, setFilter)}
        >
          {tabs.map((r) => (
            <button
              key={r}
              type="button"
              role="tab"
              aria-selected={filter === r}
              tabIndex={tabStop(filter === r)}
              class={'lp-tab' + (filter === r ? ' is-on' : '')}
              onClick={() => setFilter(r)}
            >
              {regionName(r)}
            </button>
          ))}
        </div>
        <div class="stack8">
          {demoNodes
            .filter((n) => filter === 'all' || n.region === filter)
            .map((n) => {
              const sel = marked(n.id);
              const ms = n.id in results ? results[n.id] : undefined;
              return (
                <button
                  key={n.id}
                  type="button"
                  role="radio"
                  class={'tile lp-node' + (sel ? ' is-on' : '')}
                  aria-checked={preferred === n.id}
                  aria-labelledby={`lp-${n.id}`}
                  aria-describedby={`lp-${n.id}-d`}
                  onClick={() => choose(n)}
                >
                  <CountryFlag cc={n.cc} />
                  <span class="grow col">
                    <span class="flexrow gap8" id={`lp-${n.id}`}>
                      <span class="bold ellipsis">{n.name}</span>
                      {n.tier === 'vip' && (
                        <span class="plus-tag">
                          <CrownIcon size={10} />
                          {t('nodes.vipTag')}
                        </span>
                      )}
                    </span>
                    <span class="flexrow gap8 lp-load" aria-hidden="true">
                      <span class="lp-bar">
                        <span class={n.load > 70 ? 'lp-fill is-high' : 'lp-fill'} style={{ width: `${n.load}%` }} />
                      </span>
                      <span class="small muted">{n.load}%</span>
                    </span>
                  </span>
                  <span class="col lp-lat" aria-hidden="true">
                    <LatencyMeter ms={ms ?? null} />
                    <span class="small muted">{latencyText(n.id)}</span>
                  </span>
                  <span class="sr-only" id={`lp-${n.id}-d`}>
                    {description(n)}
                  </span>
                  {sel && <CheckIcon />}
                </button>
              );
            })}
        </div>
      </div>
      {gate && <GateDialog onCancel={() => setGate(false)} onBuy={onBuy} />}
    </main>
  );
}

function GateDialog({ onCancel, onBuy }: { onCancel: () => void; onBuy: () => void }) {
  const t = useApp().t;
  // A tap on the backdrop does nothing: only the two buttons and Escape leave the dialog.
  return (
    <Dialog class="lp-layer" labelledBy="vip-title" onClose={onCancel}>
      <div class="lp-dialog">
        <span class="lp-crown">
          <CrownIcon size={26} />
        </span>
        <h2 id="vip-title" class="lp-vip-title">
          {t('nodes.vipTitle')}
        </h2>
        <p class="muted">{t('nodes.vipDesc')}</p>
        <div class="lp-actions">
          <button type="button" class="tile" onClick={onCancel}>
            {t('nodes.cancel')}
          </button>
          <button type="button" class="pill-btn" onClick={onBuy}>
            {t('nodes.goBuy')}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
