// The module's Nib compiler (compileNib): a program compiled in the module runs as zuvc's own
// output does, its map names the source's lines, and errors come back as diagnostics.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const root = new URL('../..', import.meta.url).pathname;
const webBuild = process.env.WEB_BUILD || join(root, 'build-web');
const createZuv = createRequire(import.meta.url)(join(webBuild, 'zuv.js'));
const zuv = await createZuv();

test('compileNib gives a program that runs, and its map', () => {
  const source = 'fn main() {\n  var c: u8 = get();\n  while c != 0 {\n    put(c + 1);\n    c = get();\n  }\n}\n';
  const r = zuv.compileNib(source);
  assert.equal(r.ok, true, r.report);
  assert.deepEqual(r.diagnostics, []);
  assert.match(r.program, /^LINE NUMBER ZERO CODE /);
  assert.match(r.map, /^zuvc-map\t1\nprogram\tmain\.zuv\nsource\t0\tmain\.nib\n/);
  assert.match(r.map, /\nline\t\d+\t0\t4\t\d+\t\d+\t1\n/);  // line 4 of the source has an entry
  const run = zuv.run(new TextEncoder().encode(r.program), new Uint8Array([0x41, 0x48, 0]), 0);
  assert.equal(run.status, 'done');
  assert.equal(new TextDecoder().decode(run.output), 'BI');
});

test('compileNib reports every error with its place', () => {
  const r = zuv.compileNib('fn main() {\n  put(x);\n  var y: u8 = 300;\n}\n');
  assert.equal(r.ok, false);
  assert.equal(r.program, undefined);
  assert.deepEqual(r.diagnostics.map((d) => [d.severity, d.line, d.column, d.message]), [
    ['error', 2, 7, "unknown name 'x'"],
    ['error', 3, 15, "constant 300 does not fit in u8 of 'y'"],
  ]);
  assert.equal(r.report.split('\n')[0], "main.nib:2:7: error: unknown name 'x'");
});
