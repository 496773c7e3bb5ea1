import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import {
  Dialog,
  InitialAvatar,
  LatencyMeter,
  LocaleSelect,
  PageHeader,
  SegmentedControl,
  SettingsRow,
  ToggleSwitch,
} from '.';

afterEach(cleanup);
const ui = userEvent.setup();

describe('LatencyMeter', () => {
  it.each([
    [0, 4, 'ok'],
    [79, 4, 'ok'],
    [80, 3, 'ok'],
    [149, 3, 'ok'],
    [150, 2, 'warn'],
    [249, 2, 'warn'],
    [250, 1, 'danger'],
    [null, 0, ''],
    [undefined, 0, ''],
  ])('%s ms lights %i bars', (ms, lit, tone) => {
    const { container } = render(<LatencyMeter ms={ms} />);
    const bars = [...container.querySelectorAll('.bars > i')];
    expect(container.firstElementChild!.getAttribute('aria-hidden')).toBe('true');
    expect(bars.map((b) => b.className)).toEqual([1, 2, 3, 4].map((i) => (i <= lit ? tone : '')));
  });
});

describe('InitialAvatar', () => {
  it.each([
    ['kai', 'K'],
    ['', '?'],
    ['😀x', '😀'],
  ])('%j shows %s', (name, shown) => {
    const { container } = render(<InitialAvatar name={name} size={56} />);
    const el = container.firstElementChild as HTMLElement;
    expect(el.textContent).toBe(shown);
    expect(el.getAttribute('aria-hidden')).toBe('true');
    expect([el.style.width, el.style.fontSize]).toEqual(['56px', `${56 * 0.42}px`]);
  });
});

describe('ToggleSwitch', () => {
  it('reports the opposite value and changes only when its owner passes it back', async () => {
    const onChange = vi.fn();
    const view = render(<ToggleSwitch checked={false} onChange={onChange} label="LAN bypass" />);
    const sw = screen.getByRole('switch', { name: 'LAN bypass' });
    await ui.click(sw);
    expect(onChange).toHaveBeenCalledWith(true);
    expect(sw.getAttribute('aria-checked')).toBe('false');
    view.rerender(<ToggleSwitch checked onChange={onChange} label="LAN bypass" />);
    expect(sw.getAttribute('aria-checked')).toBe('true');
    await ui.click(sw);
    expect(onChange).toHaveBeenLastCalledWith(false);
  });
});

describe('SegmentedControl', () => {
  const showModes = () => {
    const onChange = vi.fn();
    const options = [
      { id: 'smart', name: 'Smart' },
      { id: 'global', name: 'Global' },
    ];
    render(<SegmentedControl value="global" options={options} onChange={onChange} label="Mode" />);
    return onChange;
  };

  it('is a labelled radio group in option order; clicking any option reports its id, also the chosen one', async () => {
    const onChange = showModes();
    const radios = screen.getAllByRole('radio');
    expect(screen.getByRole('radiogroup', { name: 'Mode' })).toBeTruthy();
    expect(radios.map((r) => [r.textContent, r.getAttribute('aria-checked')])).toEqual([
      ['Smart', 'false'],
      ['Global', 'true'],
    ]);
    await ui.click(radios[1]);
    await ui.click(radios[0]);
    expect(onChange.mock.calls).toEqual([['global'], ['smart']]);
  });

  it('moves the choice with the arrow keys, wrapping at the ends', async () => {
    const onChange = showModes();
    screen.getByRole('radio', { name: 'Global' }).focus();
    await ui.keyboard('{ArrowRight}');
    expect(onChange.mock.calls).toEqual([['smart']]);
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'Smart' }));
    await ui.keyboard('{ArrowLeft}');
    expect(onChange.mock.calls).toEqual([['smart'], ['smart']]);
  });
});

describe('small widgets', () => {
  it('PageHeader has a level-1 title and a back button named from the catalog', async () => {
    const onBack = vi.fn();
    render(<PageHeader title="Lines" onBack={onBack} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Lines');
    // Alone, outside the app's state, it speaks the default language.
    await ui.click(screen.getByRole('button', { name: '返回' }));
    expect(onBack).toHaveBeenCalledOnce();
  });

  it('SettingsRow is a button only with a click action', () => {
    render(
      <>
        <SettingsRow title="Orders" desc="All orders" onClick={() => {}} />
        <SettingsRow title="Version" />
      </>,
    );
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['OrdersAll orders']);
  });

  it('LocaleSelect selects the value and reports the chosen id', async () => {
    const onChange = vi.fn();
    const options = [
      { id: 'zh-CN', name: '简体中文' },
      { id: 'en', name: 'English' },
    ];
    render(<LocaleSelect value="en" options={options} onChange={onChange} label="Language" />);
    const select = screen.getByRole('combobox', { name: 'Language' }) as HTMLSelectElement;
    expect(select.value).toBe('en');
    await ui.selectOptions(select, 'zh-CN');
    expect(onChange).toHaveBeenCalledWith('zh-CN');
  });
});

describe('Dialog', () => {
  it('takes focus, keeps Tab inside, closes on Escape and gives focus back', async () => {
    const onClose = vi.fn();
    const { rerender } = render(
      <>
        <button>opener</button>
      </>,
    );
    screen.getByRole('button', { name: 'opener' }).focus();
    const dialog = (open: boolean) => (
      <>
        <button>opener</button>
        {open && (
          <Dialog labelledBy="d-title" onClose={onClose}>
            <h2 id="d-title">Title</h2>
            <button>one</button>
            <button>two</button>
          </Dialog>
        )}
      </>
    );
    rerender(dialog(true));
    expect(screen.getByRole('dialog', { name: 'Title' }).getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'one' }));
    await ui.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'two' }));
    await ui.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'one' }));
    await ui.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledOnce();
    rerender(dialog(false));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'opener' }));
  });
});
