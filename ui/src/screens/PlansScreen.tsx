import { useEffect, useState } from 'preact/hooks';
import { errorText, openExternal } from '../api';
import type { Plan } from '../api';
import { formatDateTime, formatMoney, pluralOne } from '../format';
import { useApp } from '../state';
import { CheckIcon, CrownIcon } from '../icons';
import { RadioGroup } from '../widgets';
import { bestPlan, newExpiry, savingPercent } from './rules';
import { getData, levelKey, payUrl, shownTime, useOnce } from './shared';
import '../styles/screens.css';

export function PlansScreen() {
  const { me, prefs, t } = useApp();
  const [plans, setPlans] = useState<Plan[] | null>(null);
  const [chosenId, setChosenId] = useState<Plan['id'] | null>(null);
  const [error, setError] = useState('');

  // Loaded on every showing and again when the language changes.
  useEffect(() => {
    let live = true;
    getData<unknown>('/plans')
      .then((data) => {
        if (!Array.isArray(data)) throw new Error('plans: not a list');
        return data as Plan[];
      })
      .then(
        (list) => {
          if (!live) return;
          setError('');
          setPlans(list);
          setChosenId(bestPlan(list)?.id ?? null);
        },
        (e) => {
          if (!live) return;
          setPlans(null);
          setChosenId(null);
          setError(errorText(e, t('buy.loadFailed')));
        },
      );
    return () => {
      live = false;
    };
  }, [t]);

  const list = plans ?? [];
  const highest = list.reduce((m, p) => Math.max(m, p.monthlyPrice), 0);
  const best = bestPlan(list);
  const chosen = list.find((p) => p.id === chosenId);
  const money = (minor: number, currency: string) => formatMoney(minor, currency, prefs.locale);
  const isVip = !!me?.isVip;
  // "1 month", not "1 months", where the language has a singular.
  const months = (n: number) => t(pluralOne(prefs.locale, n) ? 'buy.monthsOne' : 'buy.months', { n });
  const empty = plans?.length === 0;

  const once = useOnce();
  const pay = once('pay', () => chosen && openExternal(payUrl(prefs.locale, chosen.id)));

  let level = t('buy.current', { level: t(levelKey(me)) });
  const until = isVip ? shownTime(me?.vipExpiresAt) : '';
  if (until) {
    level += ' · ' + t('home.expires', { time: until });
  }

  const payLabel = chosen
    ? t('buy.pay', { price: money(chosen.price, chosen.currency) })
    : t(empty ? 'buy.payEmpty' : 'common.loading');
  return (
    <main class="screen">
      <div class="hero pl-hero">
        <div class="flexrow gap8">
          <span class="pl-crown">
            <CrownIcon />
          </span>
          <h1 class="pl-title">{t('buy.plans')}</h1>
        </div>
        <p class="pl-perks">{t('buy.perks')}</p>
        <p class="pl-level">{level}</p>
      </div>
      <div class="sheet scroll stack8 pl-sheet">
        {error && (
          <p role="alert" class="msg-error">
            {error}
          </p>
        )}
        {!plans && !error && <p class="muted">{t('common.loading')}</p>}
        {empty && <p class="muted">{t('buy.empty')}</p>}
        <RadioGroup
          ids={list.map((p) => p.id)}
          value={chosenId}
          onChange={setChosenId}
          label={t('buy.plans')}
          class="stack8"
        >
          {list.map((p) => {
            const on = p.id === chosenId;
            const save = savingPercent(p.monthlyPrice, highest);
            return (
              <button
                key={String(p.id)}
                type="button"
                role="radio"
                aria-checked={on}
                class={'tile pl-plan' + (on ? ' is-on' : '')}
                onClick={() => setChosenId(p.id)}
              >
                <span class={'pl-mark' + (on ? ' is-on' : '')}>{on && <CheckIcon />}</span>
                <span class="grow col">
                  <span class="flexrow gap8 xbold">
                    {months(p.months)}
                    {p === best && p.months > 1 && <span class="plus-tag">{t('buy.best')}</span>}
                  </span>
                  <span class="small muted">
                    {t('buy.perMonth', { price: money(p.monthlyPrice, p.currency) })}
                    {save > 0 && ' · ' + t('buy.save', { n: save })}
                  </span>
                </span>
                <span class="pl-price">{money(p.price, p.currency)}</span>
              </button>
            );
          })}
        </RadioGroup>
      </div>
      <div class="pl-foot">
        {chosen && (
          <div class="flexrow pl-expiry">
            <span class="muted grow">{t('buy.newExpiry')}</span>
            <span class="semibold">{formatDateTime(newExpiry(isVip, me?.vipExpiresAt, chosen.days, Date.now()))}</span>
          </div>
        )}
        {/* Keyed by its text: a screen reader learns a new name only from a new element. */}
        <button key={payLabel} type="button" class="pill-btn pl-pay" disabled={!chosen} onClick={pay}>
          {payLabel}
        </button>
      </div>
    </main>
  );
}
