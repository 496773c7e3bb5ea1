import { useState } from 'preact/hooks';
import { demoNodes } from '../core';
import type { DemoNode } from '../core';
import { useApp, useConnection } from '../state';
import { CountryFlag, Dialog, LatencyMeter, PageHeader } from '../widgets';
import { BoltIcon, CheckIcon, CrownIcon } from '../icons';
import { usableNodeId } from './shared';
import '../styles/screens.css';

type Results = Record<string, number | null>;

const regions = [...new Set(demoNodes.map((n) => n.region))];
const allIds = demoNodes.map((n) => n.id);

export function LinePicker({ onBack, onBuy }: { onBack: () => void; onBuy: () => void }) {
  const { me, prefs, setPref, t, core } = useApp();
  const snap = useConnection();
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

  const marked = (id: string) =>
    preferred === id || (preferred === null && snap.activeNodeId === id);

  const latencyText = (id: string) => {
    if (!(id in results)) return '—';
    const ms = results[id];
    return ms == null ? t('nodes.timeout') : `${ms} ms`;
  };

  const tabs = ['all', ...regions];

  return (
    <main class="screen">
      <PageHeader
        title={t('nodes.title')}
        onBack={onBack}
        right={
          <button type="button" class="tile lp-test" aria-disabled={testing} onClick={test}>
            {t('nodes.test')}
          </button>
        }
      />
      <div class="scroll page-body stack">
        <button
          type="button"
          class={'hero lp-smart' + (preferred === null ? ' is-on' : '')}
          aria-pressed={preferred === null}
          onClick={() => choose(null)}
        >
          <span class="lp-bolt">
            <BoltIcon />
          </span>
          <span class="grow col">
            <span class="xbold">{t('nodes.smart')}</span>
            <span class="lp-smart-desc">{t('nodes.smartDesc')}</span>
          </span>
          {preferred === null && <CheckIcon />}
        </button>
        <div class="lp-tabs" role="tablist" aria-label="Region">
          {tabs.map((r) => (
            <button
              key={r}
              type="button"
              role="tab"
              aria-selected={filter === r}
              class={'lp-tab' + (filter === r ? ' is-on' : '')}
              onClick={() => setFilter(r)}
            >
              {r === 'all' ? t('nodes.all') : r}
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
                  class={'tile lp-node' + (sel ? ' is-on' : '')}
                  aria-pressed={sel}
                  onClick={() => choose(n)}
                >
                  <CountryFlag cc={n.cc} />
                  <span class="grow col">
                    <span class="flexrow gap8">
                      <span class="bold ellipsis">{n.name}</span>
                      {n.tier === 'vip' && (
                        <span class="plus-tag">
                          <CrownIcon size={10} />
                          {t('nodes.vipTag')}
                        </span>
                      )}
                    </span>
                    <span class="flexrow gap8 lp-load">
                      <span
                        class="lp-bar"
                        role="img"
                        aria-label={t('nodes.load', { n: n.load })}
                      >
                        <span
                          class={n.load > 70 ? 'lp-fill is-high' : 'lp-fill'}
                          style={{ width: `${n.load}%` }}
                        />
                      </span>
                      <span class="small muted">{n.load}%</span>
                    </span>
                  </span>
                  <span class="col lp-lat">
                    <LatencyMeter ms={ms ?? null} />
                    <span class="small muted">{latencyText(n.id)}</span>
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
