// The extension's package: everything its manifest names is packed into the .vsix (vsce ls
// lists what `vsce package` takes), the language client it loads included, and its version is
// zuv's.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const editors = fileURLToPath(new URL('..', import.meta.url));
const manifest = JSON.parse(readFileSync(join(editors, 'package.json'), 'utf8'));

test('the .vsix holds what the manifest names', () => {
  const listed = execFileSync(join(editors, 'node_modules', '.bin', 'vsce'),
    ['ls'], { cwd: editors, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] })
    .split('\n').map((f) => f.trim()).filter(Boolean);
  const named = [
    manifest.main,
    ...manifest.contributes.languages.map((l) => l.configuration),
    ...manifest.contributes.grammars.map((g) => g.path),
    'node_modules/vscode-languageclient/node.js',
  ];
  for (const file of named) assert.ok(listed.includes(file.replace(/^\.\//, '')), `${file} is not packed`);
  assert.ok(!listed.some((f) => f.startsWith('test/')), 'the tests are packed');
});

test('the extension has zuv\'s version', () => {
  const cmake = readFileSync(join(editors, '..', 'CMakeLists.txt'), 'utf8');
  assert.equal(manifest.version, /project\(zuv VERSION ([0-9.]+)/.exec(cmake)[1]);
});
