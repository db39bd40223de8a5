// Starts the fake service from the command line for desktop tests and manual runs:
//   npx tsx test/fake-service/cli.ts --port 47800 --control-port 47899 --client-dir dist \
//     [--cors-origin http://localhost:47800] [--seed seed.json]
// Prints one JSON line {origin, controlOrigin} once both ports listen; stops on SIGTERM or SIGINT.

import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { startFakeService, type FakeServiceOptions } from './index';

const { values } = parseArgs({
  options: {
    host: { type: 'string', default: '127.0.0.1' },
    port: { type: 'string', default: '0' },
    'control-port': { type: 'string', default: '0' },
    'client-dir': { type: 'string' },
    'cors-origin': { type: 'string', multiple: true, default: [] },
    seed: { type: 'string' },
  },
});

const options: FakeServiceOptions = {
  host: values.host,
  port: Number(values.port),
  controlPort: Number(values['control-port']),
  corsOrigins: values['cors-origin'],
};
if (values['client-dir']) options.clientDir = values['client-dir'];
if (values.seed) options.seed = JSON.parse(readFileSync(values.seed, 'utf8'));

const service = await startFakeService(options);
process.stdout.write(`${JSON.stringify({ origin: service.origin, controlOrigin: service.controlOrigin })}\n`);
const stop = () => {
  void service.stop().then(() => process.exit(0));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
