// Sums the JUnit reports of all suites into the one closing line.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
let passed = 0, failed = 0, skipped = 0;
for (const name of readdirSync(dir).filter((n) => n.endsWith('.xml'))) {
  const xml = readFileSync(join(dir, name), 'utf8');
  for (const m of xml.matchAll(/<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const body = m[2] ?? '';
    const status = /status="(\w+)"/.exec(m[0])?.[1];
    if (/<(failure|error)\b/.test(body) || status === 'fail') failed++;
    else if (/<skipped\b/.test(body) || status === 'notrun' || status === 'disabled') skipped++;
    else passed++;
  }
}
console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ''));
