// The bound sign-in floor with the client's framework: the same markup, each screen rendered by
// Preact from a tree of h() calls (the tree written out at bench time from the captured markup),
// bundled and minified, as the client's script is. The client over this floor is what its own
// code costs; this floor over the bound floor is what the framework's first run costs.
import { rolldown } from 'rolldown';

const voidTags = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'link',
  'meta',
  'source',
  'track',
  'wbr',
]);
// Set by Preact as properties, where an empty attribute value would read as false.
const booleanProps = new Set([
  'disabled',
  'checked',
  'readonly',
  'required',
  'hidden',
  'autofocus',
  'multiple',
  'selected',
]);

const entities = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };
const decode = (s) =>
  s.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (m, e) =>
    e[0] === '#'
      ? String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : Number(e.slice(1)))
      : (entities[e] ?? m),
  );

/**
 * The code of an h() tree for markup as the engine serialises it (quoted attributes, every
 * non-void element closed), so a small tokenizer reads it with names in their own case (viewBox).
 * @param {string} html
 */
export function treeCode(html) {
  const token = /<\/([\w-]+)\s*>|<([\w-]+)((?:\s+[^\s=>/]+(?:="[^"]*")?)*)\s*\/?>|([^<]+)/g;
  const root = { kids: [] };
  const stack = [root];
  for (const m of html.matchAll(token)) {
    const top = stack[stack.length - 1];
    if (m[1]) {
      if (stack.length > 1) stack.pop();
    } else if (m[2]) {
      const props = {};
      for (const [, name, value] of m[3].matchAll(/\s+([^\s=>/]+)(?:="([^"]*)")?/g)) {
        props[name] = booleanProps.has(name) ? true : decode(value ?? '');
      }
      const el = { tag: m[2], props, kids: [] };
      top.kids.push(el);
      if (!voidTags.has(m[2].toLowerCase()) && !m[0].endsWith('/>')) stack.push(el);
    } else if (m[4]) top.kids.push(decode(m[4]));
  }
  const code = (n) =>
    typeof n === 'string'
      ? JSON.stringify(n)
      : `h(${JSON.stringify(n.tag)},${Object.keys(n.props).length ? JSON.stringify(n.props) : 'null'}${n.kids.map((k) => ',' + code(k)).join('')})`;
  return root.kids.length === 1 ? code(root.kids[0]) : `[${root.kids.map(code).join(',')}]`;
}

/**
 * Bundles a floor's module source with Preact, minified.
 * @param {string} input the source file
 * @param {string} file the bundle
 * @param {string} nodeModules where 'preact' resolves from
 */
export async function bundle(input, file, nodeModules) {
  const b = await rolldown({ input, resolve: { modules: [nodeModules] }, logLevel: 'silent' });
  await b.write({ file, format: 'es', minify: true });
  await b.close();
}

/**
 * How the bound sign-in floor draws through Preact: each screen (the same markup) rendered from its
 * tree of h() calls, so that the framework's own first run is in the floor and what remains is the
 * client's own code. The script imports 'preact' and is bundled before it is served.
 */
export const preactDraw = {
  head: `import { h, render } from 'preact';\ndocument.body.textContent = '';\n`,
  show: (html) => `render(${treeCode(html)}, document.body);`,
  // The framework works out itself what changed on the screen drawn before.
  complete: (screen) => preactDraw.show(screen.body),
};
