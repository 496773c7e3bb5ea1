import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { describeViolations, runAxe, screenshot, signIn, useClientEnv, waitForSignInScreen } from './lib';

const PREFS = 'accel.desktop.prefs';

/** A computed colour as 0–255 channels, whether Chromium prints rgb() or color(srgb …). */
function channels(css: string): number[] {
  const srgb = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)/.exec(css);
  if (srgb) return srgb.slice(1, 4).map((v) => Math.round(Number(v) * 255));
  const rgb = /^rgba?\((\d+), (\d+), (\d+)/.exec(css);
  if (rgb) return rgb.slice(1, 4).map(Number);
  throw new Error(`unexpected colour ${css}`);
}

function near(actual: number[], expected: number[]) {
  expect(
    actual.every((v, i) => Math.abs(v - expected[i]!) <= 1),
    `${actual.join()} ≈ ${expected.join()}`,
  ).toBe(true);
}

/** Resolves each token as a background colour of a probe element inside the window. */
async function tokens(page: Page, names: string[]): Promise<Record<string, number[]>> {
  const raw = await page.evaluate((list) => {
    const out: Record<string, string> = { page: getComputedStyle(document.body).backgroundColor };
    const probe = document.createElement('div');
    document.querySelector('.window')!.append(probe);
    for (const n of list) {
      probe.style.backgroundColor = `var(${n})`;
      out[n] = getComputedStyle(probe).backgroundColor;
    }
    probe.remove();
    return out;
  }, names);
  return Object.fromEntries(Object.entries(raw).map(([k, v]) => [k, channels(v)]));
}

const NAMES = ['--sheet', '--card', '--brand-soft', '--brand-solid', '--hero-a', '--mint'];
const LIGHT = {
  page: [217, 204, 203],
  '--sheet': [250, 245, 244],
  '--card': [255, 255, 255],
  '--brand-soft': [251, 232, 232],
  '--brand-solid': [190, 44, 38],
  '--hero-a': [42, 10, 12],
  '--mint': [255, 200, 87],
};
const DARK = {
  ...LIGHT,
  page: [4, 6, 11],
  '--sheet': [20, 11, 12],
  '--card': [29, 18, 19],
  '--brand-soft': [74, 26, 25],
  '--hero-a': [26, 5, 6],
};

function expectTokens(actual: Record<string, number[]>, expected: Record<string, number[]>) {
  for (const [k, v] of Object.entries(expected)) near(actual[k]!, v);
}

async function withTheme(page: Page, theme: string) {
  await page.evaluate(([k, v]) => localStorage.setItem(k!, v!), [PREFS, JSON.stringify({ theme })]);
  await page.reload();
  await waitForSignInScreen(page);
}

describe('design system in Chromium', () => {
  const env = useClientEnv();

  it.each([
    ['light system, preference system', 'light', 'system', LIGHT],
    ['light system, preference dark', 'light', 'dark', DARK],
    ['dark system, preference system', 'dark', 'system', DARK],
    ['dark system, preference light', 'dark', 'light', LIGHT],
    ['dark system, unknown preference', 'dark', 'sepia', DARK],
  ] as const)('tokens: %s', async (_name, colorScheme, theme, expected) => {
    const { page } = await env.open({ colorScheme });
    // wide enough that the page background around the window shows
    await page.setViewportSize({ width: 800, height: 900 });
    await withTheme(page, theme);
    expectTokens(await tokens(page, NAMES), expected);
  });

  it('derived colours follow another brand colour; gold and the fixed tokens do not', async () => {
    const { page } = await env.open();
    await page.setViewportSize({ width: 800, height: 900 });
    await waitForSignInScreen(page);
    await page.evaluate(() => document.documentElement.style.setProperty('--brand-primary', '#1e6fd9'));
    expectTokens(await tokens(page, NAMES), {
      ...LIGHT,
      '--brand-soft': [230, 239, 251],
      '--brand-solid': [26, 98, 191],
    });
  });

  it('the window is a centred 390 × 690 frame, and fills a viewport of 500 px without its shadow', async () => {
    const { page } = await env.open();
    await waitForSignInScreen(page);
    const frame = () =>
      page.evaluate(() => {
        const w = document.querySelector('.window')!;
        const r = w.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, shadow: getComputedStyle(w).boxShadow };
      });
    await page.setViewportSize({ width: 800, height: 900 });
    const wide = await frame();
    expect(wide).toMatchObject({ x: 205, y: 105, width: 390, height: 690 });
    expect(wide.shadow).not.toBe('none');

    await page.setViewportSize({ width: 500, height: 640 });
    expect(await frame()).toMatchObject({ x: 0, y: 0, width: 500, height: 640, shadow: 'none' });
  });

  // A bare switch keeps this about the stylesheet, whatever the home screen puts around it.
  async function knob(page: Page, state: string) {
    return page.evaluate((s) => {
      let t = document.querySelector<HTMLElement>('#probe-toggle');
      if (!t) {
        t = document.createElement('button');
        t.id = 'probe-toggle';
        t.className = 'toggle';
        t.innerHTML = '<span class="knob"></span>';
        document.querySelector('.window')!.append(t);
      }
      t.dataset.state = s;
      const k = t.querySelector<HTMLElement>('.knob')!;
      const cs = getComputedStyle(k);
      return {
        left: k.offsetLeft,
        inner: t.clientWidth,
        animations: k.getAnimations().length,
        transition: cs.transitionDuration,
        background: cs.backgroundColor,
      };
    }, state);
  }

  it('connect switch: knob left when off or busy, right and gold when connected, no motion when reduced', async () => {
    const { page } = await env.open({ reducedMotion: 'reduce' });
    await waitForSignInScreen(page);
    const off = await knob(page, 'disconnected');
    expect(off).toMatchObject({ left: 6, animations: 0, transition: '0s' });
    expect(await knob(page, 'connecting')).toMatchObject({ left: 6, animations: 0 });
    const on = await knob(page, 'connected');
    expect(on.left).toBe(on.inner - 74);
    near(channels(on.background), [255, 200, 87]);

    const moving = await env.open();
    await waitForSignInScreen(moving.page);
    expect(await knob(moving.page, 'connecting')).toMatchObject({ left: 6, animations: 1, transition: '0.35s' });
    expect((await knob(moving.page, 'disconnected')).animations).toBe(0);
  });

  it('keeps screenshots of the shell in light and dark; the dock passes axe in both', async () => {
    const { page } = await env.open({ locale: 'en' });
    await signIn(page, { ...env.service.demo, locale: 'en' });
    await screenshot(page, 'shell-light');
    expect(describeViolations(await runAxe(page, 'nav.dock'))).toEqual([]);
    await page.evaluate(
      (k) => localStorage.setItem(k, JSON.stringify({ ...JSON.parse(localStorage.getItem(k) ?? '{}'), theme: 'dark' })),
      PREFS,
    );
    await page.reload();
    await page.locator('nav.dock').waitFor();
    await screenshot(page, 'shell-dark');
    expect(describeViolations(await runAxe(page, 'nav.dock'))).toEqual([]);
  });
});
