// Validates glTF files with the Khronos glTF validator: prints each error and
// warning (with its JSON pointer) and exits 1 if there is any.
// Usage: node validate.mjs FILE...
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import validator from 'gltf-validator';

let faults = 0;
for (const file of process.argv.slice(2)) {
  const report = await validator.validateBytes(new Uint8Array(readFileSync(file)), {
    uri: basename(file),
    maxIssues: 0,
  });
  const { numErrors, numWarnings, messages } = report.issues;
  for (const message of messages.filter((m) => m.severity <= 1)) {
    process.stdout.write(`${file}: ${message.code} at ${message.pointer}: ${message.message}\n`);
  }
  process.stdout.write(`${file}: ${numErrors} errors, ${numWarnings} warnings\n`);
  faults += numErrors + numWarnings;
}
process.exit(faults > 0 ? 1 : 0);
