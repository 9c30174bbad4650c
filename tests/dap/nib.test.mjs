// zuvdb --dap on a program that zuvc compiled, through Microsoft's client for testing debug
// adapters: breakpoints set in the Nib source, the frame at the source line, the source's
// variables as numbers, and stepping by source statement forward and back.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, beforeEach, test } from 'node:test';
import testsupport from '@vscode/debugadapter-testsupport';

const { DebugClient } = testsupport;
const { ZUVDB, ZUVC } = process.env;
assert.ok(ZUVDB && ZUVC, 'ZUVDB and ZUVC name the zuvdb and zuvc to test');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zuvdb-nib-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));
const SOURCE = path.join(dir, 'p.nib');
fs.writeFileSync(SOURCE, [
  'var total: u16 = 5;',             // 1
  'fn add(a: u8, b: u8) -> u8 {',    // 2
  '  var s: u8 = a + b;',            // 3
  '  return s;',                     // 4
  '}',                               // 5
  'fn main() {',                     // 6
  '  var t: u8 = 40;',               // 7
  '  t = add(t, 2);',                // 8
  '  total += u16(t);',              // 9
  '  put(t);',                       // 10
  '}',                               // 11
  '',
].join('\n'));
execFileSync(ZUVC, ['p.nib'], { cwd: dir });
const PROGRAM = path.join(dir, 'p.zuv');

let dc;
beforeEach(async () => {
  dc = new DebugClient(ZUVDB, '--dap', 'zuv');
  dc.defaultTimeout = 60000;
  await dc.start();
});
afterEach(async () => {
  await dc.stop();
});

async function source() {
  const frames = await dc.stackTraceRequest({ threadId: 1 });
  const scopes = await dc.scopesRequest({ frameId: frames.body.stackFrames[0].id });
  const scope = scopes.body.scopes.find((s) => s.name === 'Source');
  assert.ok(scope, 'a Source scope');
  const vars = await dc.variablesRequest({ variablesReference: scope.variablesReference });
  return { frame: frames.body.stackFrames[0], vars: Object.fromEntries(vars.body.variables.map((v) => [v.name, v.value])) };
}

async function stopAfter(request) {
  const stopped = dc.waitForEvent('stopped');
  await request();
  return stopped;
}

test('breakpoints in the source, its variables, steps by statement', async () => {
  const stopped = dc.waitForEvent('stopped');
  let verified;
  await Promise.all([
    dc.waitForEvent('initialized').then(async () => {
      verified = await dc.setBreakpointsRequest({
        source: { path: SOURCE },
        breakpoints: [{ line: 4 }, { line: 30 }, { line: 0 }, { line: -1 }],
      });
      await dc.configurationDoneRequest();
    }),
    dc.launch({ program: PROGRAM }),
  ]);
  assert.equal((await stopped).body.reason, 'breakpoint');
  assert.deepEqual(verified.body.breakpoints.map((b) => b.verified), [true, false, false, false]);
  assert.match(verified.body.breakpoints[2].message, /no line 0 in .*p\.nib: lines count from 1/);
  let { frame, vars } = await source();
  assert.equal(frame.source.path, SOURCE);
  assert.equal(frame.line, 4);
  assert.match(frame.name, /^add /);
  assert.deepEqual(vars, { a: '40', b: '2', s: '42', total: '5' });

  // Out of add, into the rest of line 8; then the next statements of main.
  await stopAfter(() => dc.nextRequest({ threadId: 1 }));
  ({ frame } = await source());
  assert.equal(frame.line, 8);
  await stopAfter(() => dc.nextRequest({ threadId: 1 }));
  ({ frame, vars } = await source());
  assert.equal(frame.line, 9);
  assert.equal(vars.t, '42');
  await stopAfter(() => dc.nextRequest({ threadId: 1 }));
  ({ frame, vars } = await source());
  assert.equal(frame.line, 10);
  assert.equal(vars.total, '47');
  await stopAfter(() => dc.stepBackRequest({ threadId: 1 }));
  ({ frame, vars } = await source());
  assert.equal(frame.line, 9);
  assert.equal(vars.total, '5');
});

// The zuv line where the code of source line `line` is entered, as a text line of p.zuv.
function zuvTextLineOf(line) {
  const map = fs.readFileSync(`${PROGRAM}.map`, 'utf8').split('\n').map((l) => l.split('\t'));
  const entry = map.find((r) => r[0] === 'line' && r[3] === String(line) && r[6] === '1');
  assert.ok(entry, `code for source line ${line}`);
  return Number(entry[1]) + 1;
}

test('breakpoints in the source and in the program add up; watches know source names', async () => {
  const stopped = dc.waitForEvent('stopped');
  await Promise.all([
    dc.waitForEvent('initialized').then(async () => {
      await dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: [{ line: 4 }] });
      const inProgram = await dc.setBreakpointsRequest({ source: { path: PROGRAM }, breakpoints: [{ line: zuvTextLineOf(10) }] });
      assert.equal(inProgram.body.breakpoints[0].verified, true);
      await dc.configurationDoneRequest();
    }),
    dc.launch({ program: PROGRAM }),
  ]);
  assert.equal((await stopped).body.reason, 'breakpoint');
  assert.equal((await source()).frame.line, 4);

  const frameId = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].id;
  const evaluate = (expression, context) => dc.evaluateRequest({ expression, context, frameId });
  const cases = [
    ['s', 'watch', '42', 'u8'],
    ['total', 'hover', '5', 'u16'],
    [' a ', 'repl', '40', 'u8'],
  ];
  for (const [expression, context, result, type] of cases) {
    const r = await evaluate(expression, context);
    assert.deepEqual([r.body.result, r.body.type], [result, type], expression);
  }
  await assert.rejects(evaluate('t', 'watch'), /t is a local of main, not visible in add/);
  await assert.rejects(evaluate('total[1]', 'watch'), /total is no array/);
  // zuv's own names are read as before.
  assert.match((await evaluate('jump', 'watch')).body.result, /^[01]$/);

  // Clearing the source's breakpoints leaves the program's.
  await dc.setBreakpointsRequest({ source: { path: SOURCE }, breakpoints: [] });
  const hit = await stopAfter(() => dc.continueRequest({ threadId: 1 }));
  assert.equal(hit.body.reason, 'breakpoint');
  assert.equal((await source()).frame.line, 10);
});
