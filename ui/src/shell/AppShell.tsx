import { Fragment } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { brandName } from '../brand';
import { useApp } from '../state';
import type { ClientKey } from '../locale';
import { BoltIcon, CrownIcon, UserIcon } from '../icons';
import { HomeScreen } from '../screens/HomeScreen';
import { PlansScreen } from '../screens/PlansScreen';
import { MeScreen } from '../screens/MeScreen';
import { LinePicker } from '../screens/LinePicker';
import { RoutingScreen } from '../screens/RoutingScreen';
import { AccountPage } from '../screens/AccountPage';
import { SignInScreen } from '../screens/SignInScreen';

export type TabId = 'accel' | 'buy' | 'settings';
export type OverlayId = 'nodes' | 'route' | 'account';

const tabs = [
  ['accel', BoltIcon, 'tabs.accel'],
  ['buy', CrownIcon, 'tabs.buy'],
  ['settings', UserIcon, 'tabs.settings'],
] as const satisfies ReadonlyArray<readonly [TabId, unknown, ClientKey]>;

// Focus left on a control that a page change removed (or disabled) falls to the body.
function focusLost(): boolean {
  const a = document.activeElement;
  return !a || a === document.body || !a.isConnected;
}

const focus = (selector: string) => document.querySelector<HTMLElement>(selector)?.focus();

// The page's heading, made focusable by script only: where a keyboard or screen-reader user
// starts on a page that nothing else put focus on.
function focusHeading() {
  const h = document.querySelector<HTMLElement>('main h1');
  if (!h) return;
  if (!h.hasAttribute('tabindex')) h.tabIndex = -1;
  h.focus();
}

const focusables = () =>
  [...document.querySelectorAll<HTMLElement>('button, [href], input, select, textarea')].filter((el) => el.isConnected);

export function AppShell() {
  const { ready, me, t } = useApp();
  const signedIn = useRef(false);
  useLayoutEffect(() => {
    // After a sign-out the keyboard user starts again at the top of the sign-in form.
    if (ready && !me && signedIn.current && focusLost()) focus('main :is(button, input)');
    signedIn.current = !!me;
  }, [ready, me]);
  if (!ready) {
    return (
      <main class="screen">
        <h1 class="sr-only">{brandName}</h1>
        <div class="loading" role="status">
          {t('common.loading')}
        </div>
      </main>
    );
  }
  // Unmounting the signed-in part on sign-out is what resets tab and overlay for the next user. The
  // toast region stays through sign-in and sign-out, so a notice given as the session ends is read.
  return (
    <>
      {me ? <SignedIn /> : <SignInScreen />}
      <Toast />
    </>
  );
}

function Toast() {
  const { toastText } = useApp();
  return (
    <div class="toast" role="status" aria-live="polite">
      {/* A new element per text: the web view announces added nodes, not text changed in place. */}
      {toastText && <div key={toastText}>{toastText}</div>}
    </div>
  );
}

function SignedIn() {
  const { t, prefs } = useApp();
  const locale = prefs.locale;
  const [tab, setTab] = useState<TabId>('accel');
  const [overlay, setOverlay] = useState<OverlayId | null>(null);
  const close = () => setOverlay(null);
  const shown = useRef<OverlayId | null>(null);

  // Screen readers keep the names they have read, and the web view tells them of no change of
  // name: a change of language therefore draws the page and the dock anew (keyed by the locale),
  // and focus goes to the control in the same place as before.
  const shownLocale = useRef(locale);
  const focusAt = useRef(-1);
  if (shownLocale.current !== locale) {
    shownLocale.current = locale;
    focusAt.current = focusables().indexOf(document.activeElement as HTMLElement);
  }
  useLayoutEffect(() => {
    if (focusAt.current >= 0 && focusLost()) focusables()[focusAt.current]?.focus();
    focusAt.current = -1;
  }, [locale]);

  // Escape leaves an overlay page as it leaves a dialog; a dialog open on the page goes first.
  // Listening from the commit on, so that a key pressed as soon as the page shows is not lost.
  useLayoutEffect(() => {
    if (!overlay) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || document.querySelector('[role=dialog]')) return;
      e.preventDefault();
      setOverlay(null);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [overlay]);

  // An overlay takes focus to its back button; closing it returns focus to the control that opened it.
  useLayoutEffect(() => {
    const closed = shown.current;
    shown.current = overlay;
    if (overlay) focus('main .back');
    else if (closed && document.querySelector(`[data-opener="${closed}"]`)) focus(`[data-opener="${closed}"]`);
    else if (focusLost()) focusHeading();
  }, [tab, overlay]);

  const page =
    overlay === 'nodes' ? (
      <LinePicker
        onBack={close}
        onBuy={() => {
          close();
          setTab('buy');
        }}
      />
    ) : overlay === 'route' ? (
      <RoutingScreen onBack={close} />
    ) : overlay === 'account' ? (
      <AccountPage onBack={close} />
    ) : tab === 'accel' ? (
      <HomeScreen onOpen={(target) => (target === 'buy' ? setTab('buy') : setOverlay(target))} />
    ) : tab === 'buy' ? (
      <PlansScreen />
    ) : (
      <MeScreen onAccount={() => setOverlay('account')} />
    );

  return (
    <>
      <Fragment key={locale}>
        {page}
        {!overlay && (
          <nav class="dock" aria-label={t('tabs.label')}>
            {tabs.map(([id, Icon, label]) => (
              <button key={id} type="button" aria-current={id === tab ? 'page' : undefined} onClick={() => setTab(id)}>
                <Icon size={20} />
                <span class={id === tab ? undefined : 'sr-only'}>{t(label)}</span>
              </button>
            ))}
          </nav>
        )}
      </Fragment>
    </>
  );
}
