import type { ComponentChildren, JSX } from 'preact';
import { useContext, useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { ChevronLeftIcon, CrownIcon } from '../icons';
import { defaultLocale, t as lookup } from '../locale';
import { AppContext } from '../state';

export interface Option<T extends string = string> {
  id: T;
  name: string;
}

export function PageHeader({
  title,
  onBack,
  right,
}: {
  title: ComponentChildren;
  onBack: () => void;
  right?: ComponentChildren;
}) {
  // Outside the provider (a widget shown on its own) the default catalog names the button.
  const app = useContext(AppContext);
  const back = app ? app.t('common.back') : lookup(defaultLocale, 'client.common.back');
  return (
    <header class="hdr">
      <button type="button" class="tile back" aria-label={back} onClick={onBack}>
        <ChevronLeftIcon />
      </button>
      <h1>{title}</h1>
      {right}
    </header>
  );
}

const focusable = 'button,[href],input,select,textarea';

/**
 * A modal layer: focus moves to its first control, Tab stays inside, Escape calls `onClose`, and
 * focus goes back to where it was when the dialog goes away.
 */
export function Dialog({
  labelledBy,
  onClose,
  class: cls,
  children,
}: {
  labelledBy: string;
  onClose: () => void;
  class?: string;
  children?: ComponentChildren;
}) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    box.current?.querySelector<HTMLElement>(focusable)?.focus();
    return () => before?.focus?.();
  }, []);

  const keys = (e: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    } else if (e.key === 'Tab') {
      const all = box.current!.querySelectorAll<HTMLElement>(focusable);
      const edge = all[e.shiftKey ? 0 : all.length - 1];
      if (document.activeElement === edge) {
        e.preventDefault();
        all[e.shiftKey ? all.length - 1 : 0]?.focus();
      }
    }
  };

  return (
    // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions -- Escape and Tab from the dialog's contents bubble here
    <div ref={box} class={cls} role="dialog" aria-modal="true" aria-labelledby={labelledBy} onKeyDown={keys}>
      {children}
    </div>
  );
}

/**
 * Keys of a tab list: arrow keys, Home and End move to a neighbouring tab and choose it, so that
 * only the chosen tab needs a place in the Tab order (`tabIndex` of `tabStop`).
 */
export function tabListKeys<T>(ids: readonly T[], current: T, choose: (id: T) => void) {
  return (e: JSX.TargetedKeyboardEvent<HTMLElement>) => {
    const at = ids.indexOf(current);
    const n = ids.length;
    const next =
      e.key === 'ArrowRight' || e.key === 'ArrowDown'
        ? (at + 1) % n
        : e.key === 'ArrowLeft' || e.key === 'ArrowUp'
          ? (at - 1 + n) % n
          : e.key === 'Home'
            ? 0
            : e.key === 'End'
              ? n - 1
              : -1;
    if (next < 0 || !n) return;
    e.preventDefault();
    e.stopPropagation();
    choose(ids[next]!);
    e.currentTarget.querySelectorAll<HTMLElement>('[role=tab]')[next]?.focus();
  };
}

export const tabStop = (selected: boolean) => (selected ? 0 : -1);

/**
 * For a control whose name changes in place: screen readers keep the name they have read, and the
 * web view tells them of no change, so the control is drawn anew under each name (`key`); the
 * keyboard focus moves to the new one when the old one had it.
 */
export function useNameKey<T extends HTMLElement>(name: string) {
  const ref = useRef<T>(null);
  const hadFocus = useRef(false);
  // Read while rendering, before the commit takes the old element away.
  if (ref.current && ref.current === document.activeElement) hadFocus.current = true;
  useLayoutEffect(() => {
    if (hadFocus.current && ref.current && document.activeElement !== ref.current) ref.current.focus();
    hadFocus.current = false;
  }, [name]);
  return { key: name, ref };
}

export function SettingsRow({
  icon,
  title,
  desc,
  right,
  onClick,
}: {
  icon?: ComponentChildren;
  title: ComponentChildren;
  desc?: ComponentChildren;
  right?: ComponentChildren;
  onClick?: () => void;
}) {
  const body = (
    <>
      {icon && <span class="row-ic">{icon}</span>}
      <span class="row-tx">
        <span class="row-t">{title}</span>
        {desc && <span class="row-d">{desc}</span>}
      </span>
      {right}
    </>
  );
  return onClick ? (
    <button type="button" class="row" onClick={onClick}>
      {body}
    </button>
  ) : (
    <div class="row">{body}</div>
  );
}

export function SettingsSection({ title, children }: { title?: ComponentChildren; children?: ComponentChildren }) {
  return (
    <section class="sec">
      {title && <h2>{title}</h2>}
      <div class="tile list">{children}</div>
    </section>
  );
}

// Controlled: the look follows `checked` only, never the click itself.
export function ToggleSwitch({
  checked,
  onChange,
  label,
}: {
  checked: boolean;
  onChange: (next: boolean) => void;
  label: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      class="sw"
      aria-checked={checked}
      aria-label={label}
      onClick={() => onChange(!checked)}
    >
      <i />
    </button>
  );
}

/**
 * A group of `role="radio"` children in the order of `ids`. Arrow keys move the choice as in any
 * radio group; Tab still reaches every option.
 */
export function RadioGroup<T>({
  ids,
  value,
  onChange,
  label,
  labelledBy,
  class: cls,
  children,
}: {
  ids: readonly T[];
  value: T | null | undefined;
  onChange: (id: T) => void;
  label?: string;
  labelledBy?: string;
  class?: string;
  children?: ComponentChildren;
}) {
  const onKeyDown = (e: KeyboardEvent) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (!step || !ids.length) return;
    e.preventDefault();
    const at = ids.indexOf(value as T);
    const next = at < 0 ? 0 : (at + step + ids.length) % ids.length;
    onChange(ids[next]!);
    (e.currentTarget as HTMLElement).querySelectorAll<HTMLElement>('[role=radio]')[next]?.focus();
  };
  return (
    // eslint-disable-next-line jsx-a11y/interactive-supports-focus -- the arrow keys of the focused radio bubble here; the group takes no focus
    <div role="radiogroup" aria-label={label} aria-labelledby={labelledBy} class={cls} onKeyDown={onKeyDown}>
      {children}
    </div>
  );
}

/** A choice of one option among a few, named by `label`. */
interface ChoiceProps<T extends string> {
  value: T;
  options: readonly Option<T>[];
  onChange: (id: T) => void;
  label: string;
}

export function SegmentedControl<T extends string>({ value, options, onChange, label }: ChoiceProps<T>) {
  return (
    <RadioGroup ids={options.map((o) => o.id)} value={value} onChange={onChange} label={label} class="seg">
      {options.map((o) => (
        <button key={o.id} type="button" role="radio" aria-checked={o.id === value} onClick={() => onChange(o.id)}>
          {o.name}
        </button>
      ))}
    </RadioGroup>
  );
}

export function LevelBadge({ plus, label }: { plus: boolean; label: ComponentChildren }) {
  return (
    <span class={plus ? 'badge plus' : 'badge'}>
      {plus && <CrownIcon size={11} />}
      {label}
    </span>
  );
}

export function InitialAvatar({ name, size = 44 }: { name: string; size?: number }) {
  // Whole code point, so a name starting with an astral character is not split in half.
  const first = [...(name ?? '')][0];
  return (
    <span class="avatar" aria-hidden="true" style={{ width: size, height: size, fontSize: size * 0.42 }}>
      {first ? first.toUpperCase() : '?'}
    </span>
  );
}

function latencyLevel(ms: number | null | undefined): 0 | 1 | 2 | 3 | 4 {
  if (ms == null || !Number.isFinite(ms)) return 0;
  return ms < 80 ? 4 : ms < 150 ? 3 : ms < 250 ? 2 : 1;
}

const tones = ['', 'danger', 'warn', 'ok', 'ok'] as const;

export function LatencyMeter({ ms }: { ms: number | null | undefined }) {
  const level = latencyLevel(ms);
  return (
    <span class="bars" aria-hidden="true" data-level={level}>
      {[1, 2, 3, 4].map((i) => (
        <i key={i} class={i <= level ? tones[level] : undefined} />
      ))}
    </span>
  );
}

export function CountryFlag({ cc }: { cc: string }) {
  return (
    <span class="flag" aria-hidden="true">
      {cc}
    </span>
  );
}

export function LocaleSelect<T extends string>({ value, options, onChange, label }: ChoiceProps<T>) {
  return (
    <select class="sel" aria-label={label} value={value} onChange={(e) => onChange(e.currentTarget.value as T)}>
      {options.map((o) => (
        <option key={o.id} value={o.id} selected={o.id === value}>
          {o.name}
        </option>
      ))}
    </select>
  );
}
