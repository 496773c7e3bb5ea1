#!/usr/bin/env node
// node devservice/server.mjs [--port N] [--web-port N] [--memory] [--faults]
import { startDevService } from './index.mjs';

/** @param {string[]} argv */
function parseArgs(argv) {
  /** @type {import('./index.mjs').DevServiceOptions} */
  const options = {};
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const number = () => {
      const value = Number(argv[++i]);
      if (!Number.isInteger(value) || value < 0 || value > 65535) {
        throw new Error(`${arg} needs a port number between 0 and 65535`);
      }
      return value;
    };
    if (arg === '--port') options.port = number();
    else if (arg === '--web-port') options.webPort = number();
    else if (arg === '--memory') options.memory = true;
    else if (arg === '--faults') options.faults = true;
    else if (arg === '--help' || arg === '-h') {
      console.log('usage: node devservice/server.mjs [--port N] [--web-port N] [--memory] [--faults]');
      process.exit(0);
    } else throw new Error(`unknown option ${arg}`);
  }
  return options;
}

let options;
try {
  options = parseArgs(process.argv.slice(2));
} catch (err) {
  console.error(err instanceof Error ? err.message : String(err));
  process.exit(2);
}

try {
  const service = await startDevService(options);
  console.log(`API            ${service.apiBaseUrl}`);
  console.log(`Member centre  ${service.webBaseUrl}`);
  console.log(`Demo account   ${service.demo.email} / ${service.demo.password}`);
  if (options.faults) console.log('Test endpoints /__test/* enabled');
  console.log('E-mail codes are printed here; no mail is sent. Ctrl+C stops the service.');
  const stop = () => {
    void service.close().then(() => process.exit(0));
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
} catch (err) {
  console.error(`devservice could not start: ${err instanceof Error ? err.message : String(err)}`);
  process.exit(1);
}
