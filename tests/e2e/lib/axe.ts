import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';

const require = createRequire(import.meta.url);
let axeSource: string | undefined;

export interface AxeViolation {
  id: string;
  impact: string | null;
  help: string;
  nodes: { target: string[]; failureSummary?: string }[];
}

/**
 * Runs axe-core in the page. Evaluated through the debugging protocol rather than a script
 * tag, so the page's policy stays exactly as the shell sends it.
 */
export interface AxeOptions {
  include?: string;
  /** Rule tags to run; WCAG 2.x A and AA by default. */
  tags?: string[];
  /** Rule ids to leave out, each with its reason at the call site. */
  skip?: string[];
}

export const wcagTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

/** A string argument is the selector to check, as before. */
export async function runAxe(page: Page, options: AxeOptions | string = {}): Promise<AxeViolation[]> {
  const opts = typeof options === 'string' ? { include: options } : options;
  axeSource ??= readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  const loaded = await page.evaluate('typeof window.axe !== "undefined"');
  if (!loaded) await page.evaluate(axeSource);
  const arg = { sel: opts.include ?? null, tags: opts.tags ?? wcagTags, skip: opts.skip ?? [] };
  return page.evaluate(async ({ sel, tags, skip }) => {
    const axe = (
      window as unknown as { axe: { run: (ctx: unknown, opts: unknown) => Promise<{ violations: AxeViolation[] }> } }
    ).axe;
    const rules = Object.fromEntries(skip.map((id) => [id, { enabled: false }]));
    const result = await axe.run(sel ? { include: [sel] } : document, {
      resultTypes: ['violations'],
      runOnly: { type: 'tag', values: tags },
      rules,
    });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target, failureSummary: n.failureSummary })),
    }));
  }, arg);
}

/** One line per violation, for readable assertion failures. */
export function describeViolations(vs: AxeViolation[]): string[] {
  return vs.map((v) => `${v.id} (${v.impact}): ${v.help} @ ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}
