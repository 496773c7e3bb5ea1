// The program's version is the top-level CMake project's; the native build hands it over in
// QUORVEL_APP_VERSION, and builds started by hand (dev server, tests) read the same line.
import { readFileSync } from 'node:fs';

/** @returns {string} */
export function projectVersion() {
  const cmake = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
  const version = /^project\(\s*quorvel\s+VERSION\s+([0-9.]+)/m.exec(cmake)?.[1];
  if (!version) throw new Error('CMakeLists.txt names no project version');
  return version;
}

/** The `define` entry that gives the interface its `appVersion`. */
export function appVersionDefine() {
  return { __QUORVEL_APP_VERSION__: JSON.stringify(process.env.QUORVEL_APP_VERSION || projectVersion()) };
}
