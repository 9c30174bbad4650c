// zuvdb --dap driven by Microsoft's client for testing debug adapters
// (@vscode/debugadapter-testsupport): breakpoints, a condition and a hit count, variables,
// evaluate, stepping back, reverse continue, a failure and a run to the end; changing values,
// data breakpoints and going on at another line; then messages that no client should send,
// which get an error response and never a crash or a hang.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, beforeEach, describe, test } from 'node:test';
import testsupport from '@vscode/debugadapter-testsupport';

const { DebugClient } = testsupport;
const ZUVDB = process.env.ZUVDB;
assert.ok(ZUVDB, 'ZUVDB names the zuvdb to test');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zuvdb-dap-'));
after(() => fs.rmSync(dir, { recursive: true, force: true }));

function file(name, content) {
  const p = path.join(dir, name);
  fs.writeFileSync(p, content);
  return p;
}

// v1 flips on each pass; each pass prints 0 then 1 and reads a bit, going round again on a 1.
// The third zuv line's text goes over text lines 3 and 4.
const LOOP = file('loop.zuv', [
  'LINE NUMBER ZERO CODE VARIABLE ONE EQUALS ZERO GOTO ONE',                     // 1: line 0
  'LINE NUMBER ONE CODE VARIABLE ONE EQUALS VARIABLE ONE NAND ONE GOTO ONE ZERO', // 2: line 1
  'LINE NUMBER ONE ZERO CODE PRINT ZERO',                                        // 3: line 2
  '    GOTO ONE ZERO ZERO',                                                      // 4
  'LINE NUMBER ONE ZERO ZERO CODE PRINT ONE GOTO ONE ONE',                       // 5: line 4
  'LINE NUMBER ONE ONE CODE READ GOTO ONE IF THE JUMP REGISTER IS ONE',          // 6: line 3
  '',
].join('\n'));
// Seven 1 bits and a 0: eight passes, so 16 bits of 0 1, "UU".
const INPUT = file('loop.in', Buffer.from([0xfe]));

// v1 points to v0, which becomes 1 through it; the jump register takes it, and a PRINT of it
// follows: 0x80, or 0x00 once v0 is 0. v2 and v3 are named on a line that never runs.
const POINTER = file('pointer.zuv', [
  'LINE NUMBER ZERO CODE VARIABLE ONE EQUALS THE ADDRESS OF VARIABLE ZERO GOTO ONE',                 // 1: line 0
  'LINE NUMBER ONE CODE THE VALUE AT VARIABLE ONE EQUALS ONE GOTO ONE ZERO',                         // 2: line 1
  'LINE NUMBER ONE ZERO CODE THE JUMP REGISTER EQUALS THE VALUE AT VARIABLE ONE ' +                   // 3: line 2
    'GOTO ONE ZERO ZERO IF THE JUMP REGISTER IS ZERO GOTO ONE ZERO ONE IF THE JUMP REGISTER IS ONE',
  'LINE NUMBER ONE ZERO ZERO CODE PRINT ZERO',                                                       // 4: line 4
  'LINE NUMBER ONE ZERO ONE CODE PRINT ONE',                                                         // 5: line 5
  'LINE NUMBER ONE ONE ZERO CODE VARIABLE ONE ZERO EQUALS VARIABLE ONE ONE',                          // 6: line 6
  '',
].join('\n'));

const FOREVER = file('forever.zuv', 'LINE NUMBER ZERO CODE VARIABLE ONE EQUALS VARIABLE ONE NAND ONE GOTO ZERO\n');

let dc;
beforeEach(async () => {
  dc = new DebugClient(ZUVDB, '--dap', 'zuv');
  dc.defaultTimeout = 20000;
  await dc.start();
});
afterEach(async () => {
  await dc.stop();
});

async function variables(scopeName) {
  const frames = await dc.stackTraceRequest({ threadId: 1 });
  const scopes = await dc.scopesRequest({ frameId: frames.body.stackFrames[0].id });
  const scope = scopes.body.scopes.find((s) => s.name === scopeName);
  assert.ok(scope, `a scope named ${scopeName}`);
  const vars = await dc.variablesRequest({ variablesReference: scope.variablesReference });
  return Object.fromEntries(vars.body.variables.map((v) => [v.name, v.value]));
}

async function evaluate(expression) {
  const r = await dc.evaluateRequest({ expression, context: 'repl' });
  return r.body.result;
}

// Launches with breakpoints on the given text lines and runs to the first stop.
async function launchWith(breakpoints, launchArgs = { program: LOOP, input: INPUT }) {
  const stopped = dc.waitForEvent('stopped');
  await Promise.all([
    dc.waitForEvent('initialized').then(async () => {
      const r = await dc.setBreakpointsRequest({ source: { path: launchArgs.program }, breakpoints });
      await dc.configurationDoneRequest();
      return r;
    }),
    dc.launch(launchArgs),
  ]);
  return stopped;
}

async function stopAfter(request) {
  const stopped = dc.waitForEvent('stopped');
  await request();
  return stopped;
}

describe('a session', () => {
  test('stops at a breakpoint before its line runs, with the variables as they are', async () => {
    await dc.hitBreakpoint({ program: LOOP, input: INPUT }, { path: LOOP, line: 2 }, { path: LOOP, line: 2, column: 1 });
    assert.deepEqual((await dc.threadsRequest()).body.threads, [{ id: 1, name: 'zuv' }]);
    assert.deepEqual(await variables('Variables'), { v1: '0' });
    const run = await variables('Run');
    assert.equal(run.jump, '0');
    assert.equal(run['lines executed'], '1');
    assert.equal(await evaluate('v1'), '0');
    assert.equal(await evaluate('v1 NAND ONE'), '1');
    const frames = await dc.stackTraceRequest({ threadId: 1 });
    assert.match(frames.body.stackFrames[0].name, /^line 1: v1 = v1 NAND 1/);

    // Again at the next pass, and back.
    let e = await stopAfter(() => dc.continueRequest({ threadId: 1 }));
    assert.equal(e.body.reason, 'breakpoint');
    assert.equal(await evaluate('v1'), '1');
    e = await stopAfter(() => dc.stepBackRequest({ threadId: 1 }));
    assert.equal(e.body.reason, 'step');
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 6);
    assert.equal((await variables('Run'))['lines executed'], '4');
    e = await stopAfter(() => dc.reverseContinueRequest({ threadId: 1 }));
    assert.equal(e.body.reason, 'breakpoint');
    assert.equal((await variables('Run'))['lines executed'], '1');
    e = await stopAfter(() => dc.nextRequest({ threadId: 1 }));
    assert.equal(e.body.reason, 'step');
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 3);
  });

  test('a condition and a hit count choose the stops', async () => {
    let e = await launchWith([{ line: 5, condition: 'v1 == 0' }]);
    assert.equal(e.body.reason, 'breakpoint');
    assert.deepEqual(await variables('Variables'), { v1: '0' });
    assert.equal((await variables('Run'))['partial byte'], '3 bits: 010');
    await dc.stop();

    dc = new DebugClient(ZUVDB, '--dap', 'zuv');
    dc.defaultTimeout = 20000;
    await dc.start();
    e = await launchWith([{ line: 2, hitCondition: '3' }]);
    assert.equal(e.body.reason, 'breakpoint');
    assert.equal((await variables('Run'))['lines executed'], String(1 + 2 * 4));
  });

  test('breakpoints land on the zuv line written on their text line', async () => {
    const answers = await new Promise((resolve, reject) => {
      dc.waitForEvent('initialized')
        .then(() =>
          dc.setBreakpointsRequest({
            source: { path: LOOP },
            breakpoints: [{ line: 4 }, { line: 7 }, { line: 1, condition: 'v1 ==' }],
          }),
        )
        .then(resolve, reject);
      dc.launch({ program: LOOP, input: INPUT }).catch(reject);
    });
    const [inside, none, bad] = answers.body.breakpoints;
    assert.equal(inside.verified, true);
    assert.equal(inside.line, 3, 'a text line inside a zuv line gets that line');
    assert.equal(none.verified, false);
    assert.match(none.message, /no zuv line on text line 7/);
    assert.equal(bad.verified, false);
  });

  test('the end of the run is a stop: back from it, and exited and terminated only on terminate', async () => {
    let ended = false;
    dc.on('terminated', () => { ended = true; });
    dc.on('exited', () => { ended = true; });
    const out = dc.assertOutput('stdout', 'UU');
    const end = await stopAfter(() => Promise.all([dc.configurationSequence(), dc.launch({ program: LOOP, input: INPUT })]));
    await out;
    assert.equal(end.body.reason, 'end');
    assert.match(end.body.text, /ended normally after 33 lines/);
    assert.equal(end.body.time, 33);
    // Still at the end when continued or stepped, and able to go back.
    assert.equal((await stopAfter(() => dc.continueRequest({ threadId: 1 }))).body.reason, 'end');
    assert.equal((await stopAfter(() => dc.nextRequest({ threadId: 1 }))).body.reason, 'end');
    const back = await stopAfter(() => dc.stepBackRequest({ threadId: 1 }));
    assert.equal(back.body.reason, 'step');
    assert.equal((await variables('Run'))['lines executed'], '32');
    assert.equal((await stopAfter(() => dc.reverseContinueRequest({ threadId: 1 }))).body.reason, 'entry');
    assert.equal((await stopAfter(() => dc.continueRequest({ threadId: 1 }))).body.reason, 'end');
    assert.equal(ended, false, 'no exited or terminated before terminate');
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await dc.terminateRequest();
    assert.equal((await exited).body.exitCode, 0);
    await terminated;
  });

  test('input as text, and stopping on entry', async () => {
    // "~" is 0111 1110: the first READ gives 0, so one pass.
    const e = await stopAfter(() =>
      Promise.all([dc.configurationSequence(), dc.launch({ program: LOOP, inputText: '~', stopOnEntry: true })]),
    );
    assert.equal(e.body.reason, 'entry');
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 1);
    const out = dc.assertOutput('stdout', '@');
    const end = await stopAfter(() => dc.continueRequest({ threadId: 1 }));
    await out;
    assert.equal(end.body.reason, 'end');
  });

  test('a failure stops the run with zuv\'s message, and can be stepped back from', async () => {
    const message = dc.assertOutput('stderr', 'zuv: on line 3: EOF\n');
    const e = await stopAfter(() => Promise.all([dc.configurationSequence(), dc.launch({ program: LOOP })]));
    assert.equal(e.body.reason, 'exception');
    await message;
    const back = await stopAfter(() => dc.stepBackRequest({ threadId: 1 }));
    assert.equal(back.body.reason, 'step');
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 6);
    const again = await stopAfter(() => dc.continueRequest({ threadId: 1 })); // the READ fails again
    assert.equal(again.body.reason, 'exception');
    assert.equal((await stopAfter(() => dc.continueRequest({ threadId: 1 }))).body.reason, 'exception');
    const exited = dc.waitForEvent('exited');
    await dc.terminateRequest();
    assert.equal((await exited).body.exitCode, 2);
  });

  test('pause stops a run that would go on for ever', async () => {
    await Promise.all([dc.configurationSequence(), dc.launch({ program: FOREVER })]);
    const e = await stopAfter(() => dc.pauseRequest({ threadId: 1 }));
    assert.equal(e.body.reason, 'pause');
    // Where it stopped depends on when the pause came; it is a place in the program.
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 1);
    const again = await stopAfter(() => dc.nextRequest({ threadId: 1 }));
    assert.equal(again.body.reason, 'step');
  });

  test('a program that does not parse fails the launch with zuv\'s message', async () => {
    const bad = file('bad.zuv', 'LINE NUMBER ZERO CODE PRINT TWO\n');
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: bad }), /zuv: on line 1 column \d+ \(offset \d+\): /);
  });

  test('a program file that never ends (/dev/zero) fails the launch at once', async () => {
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: '/dev/zero' }),
      /^Error: zuv: on line 1 column 1 \(offset 1\): zuv: unknown token "\\x00"$/);
  });
});

// A hit count goes on counting going back: each crossing that reverse continue meets is a hit,
// and stops the run where the count lets it. The breakpoint on text line 2 (zuv line 1) is
// crossed after 1, 5, 9, 13 ... lines.
describe('hit counts going back', () => {
  const cases = [
    { hitCondition: '% 2', forward: [5, 13], back: [5, 0] },  // hits 2 and 4; back: 5 at 9, 6 at 5, 7 at 1
    { hitCondition: '>= 2', forward: [5], back: [1, 0] },      // hit 2; back: hit 3 at 1 stops
    { hitCondition: '== 3', forward: [9], back: [0] },         // hit 3; back: hits 4 and 5 do not
    { hitCondition: '> 1', forward: [5, 9], back: [5, 1, 0] }, // every hit after the first
  ];
  for (const c of cases) {
    test(`"${c.hitCondition}"`, async () => {
      const lines = async () => Number((await variables('Run'))['lines executed']);
      let e = await launchWith([{ line: 2, hitCondition: c.hitCondition }]);
      for (const [k, executed] of c.forward.entries()) {
        if (k > 0) e = await stopAfter(() => dc.continueRequest({ threadId: 1 }));
        assert.equal(e.body.reason, 'breakpoint');
        assert.equal(await lines(), executed, `forward stop ${k + 1}`);
      }
      for (const executed of c.back) {
        e = await stopAfter(() => dc.reverseContinueRequest({ threadId: 1 }));
        assert.equal(e.body.reason, executed === 0 ? 'entry' : 'breakpoint');
        assert.equal(await lines(), executed, 'back');
      }
    });
  }
});

async function scopeReference(name) {
  const frames = await dc.stackTraceRequest({ threadId: 1 });
  const scopes = await dc.scopesRequest({ frameId: frames.body.stackFrames[0].id });
  return scopes.body.scopes.find((s) => s.name === name).variablesReference;
}

// Changing a value in the variables view: what zuvdb's set var and set jump allow, and nothing
// else. At the breakpoint before line 2: v0 = 1, v1 = &v0, v2 and v3 unassigned, jump = 0.
describe('setVariable', () => {
  const before = { v0: '1', v1: '&v0', v2: 'unassigned', v3: 'unassigned' };
  const cases = [
    { what: 'a bit variable takes a bit', name: 'v0', value: '0', result: '0', after: { v0: '0' } },
    { what: 'an address variable takes an address, and the variable there becomes a bit', name: 'v1', value: '&v3', result: '&v3', after: { v1: '&v3', v3: '0' } },
    { what: 'an unassigned variable takes the address another holds', name: 'v2', value: 'v1', result: '&v0', after: { v2: '&v0' } },
    { what: 'an unassigned variable takes the bit an expression reads', name: 'v3', value: '*v1 NAND 1', result: '0', after: { v3: '0' } },
    { what: 'the jump register takes a bit', scope: 'Run', name: 'jump', value: 'v0', result: '1', after: {} },
    { what: 'a bit variable refuses an address', name: 'v0', value: '&v0', error: /zuvdb: v0 is a bit variable: it holds a bit, not an address/ },
    { what: 'an address variable refuses a bit', name: 'v1', value: '1', error: /zuvdb: v1 is an address variable/ },
    { what: 'a variable cannot hold its own address', name: 'v2', value: '&v2', error: /cannot hold its own address/ },
    { what: 'an unassigned variable copied into an unassigned one', name: 'v2', value: 'v3', error: /zuvdb: v3: cannot read from unassigned variable/ },
    { what: 'the jump register refuses an address', scope: 'Run', name: 'jump', value: '&v0', error: /the jump register holds a bit, not &v0/ },
    { what: 'the output is not for changing', scope: 'Run', name: 'output', value: '1', error: /output cannot be changed/ },
    { what: 'a value that does not parse', name: 'v0', value: 'v0 NAND', error: /zuvdb: / },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      await launchWith([{ line: 3 }], { program: POINTER });
      const ref = await scopeReference(c.scope ?? 'Variables');
      const request = dc.setVariableRequest({ variablesReference: ref, name: c.name, value: c.value });
      if (c.error) {
        await assert.rejects(request, c.error);
        assert.deepEqual(await variables('Variables'), before, 'nothing changed');
        assert.equal((await variables('Run')).jump, '0');
        return;
      }
      assert.equal((await request).body.value, c.result);
      assert.deepEqual(await variables('Variables'), { ...before, ...c.after });
      if (c.scope === 'Run') assert.equal((await variables('Run')).jump, c.result);
    });
  }

  test('a client that takes "invalidated" hears that the variables may have changed', async () => {
    await dc.initializeRequest({ adapterID: 'zuv', linesStartAt1: true, columnsStartAt1: true, supportsInvalidatedEvent: true });
    const stopped = dc.waitForEvent('stopped');
    await Promise.all([
      dc.waitForEvent('initialized').then(async () => {
        await dc.setBreakpointsRequest({ source: { path: POINTER }, breakpoints: [{ line: 3 }] });
        await dc.configurationDoneRequest();
      }),
      dc.launchRequest({ program: POINTER }),
    ]);
    await stopped;
    const invalidated = dc.waitForEvent('invalidated');
    await dc.setVariableRequest({ variablesReference: await scopeReference('Variables'), name: 'v2', value: '&v3' });
    assert.deepEqual((await invalidated).body.areas, ['variables']);
    assert.equal((await variables('Variables')).v3, '0', 'v3 became a bit variable');
  });

  test('the run goes on from the changed state, and going back stops there', async () => {
    await launchWith([{ line: 3 }], { program: POINTER });
    await dc.setVariableRequest({ variablesReference: await scopeReference('Variables'), name: 'v0', value: '0' });
    const back = await stopAfter(() => dc.stepBackRequest({ threadId: 1 }));
    assert.equal(back.body.reason, 'step');
    assert.equal((await variables('Run'))['lines executed'], '2', 'no history before the change');
    assert.equal((await variables('Variables')).v0, '0');
    const out = dc.assertOutput('stdout', '  000000  00                                               |.|\n');
    const end = await stopAfter(() => dc.continueRequest({ threadId: 1 }));
    await out;
    assert.equal(end.body.reason, 'end');
  });
});

// A data breakpoint stops after a line that changes its variable going forwards, and before
// that line going backwards. In LOOP, line 0 makes v1 0 and line 1 flips it on every pass.
describe('data breakpoints', () => {
  const infoCases = [
    { what: 'a variable of the Variables scope', scope: 'Variables', name: 'v1', dataId: 'v1' },
    { what: 'an expression that names a variable', name: '*v1', dataId: 'v0', description: /v0 \(\*v1 now\)/ },
    { what: 'the jump register', scope: 'Run', name: 'jump', dataId: null, description: /cannot be watched/ },
    { what: 'an expression that is no variable', name: 'v0 NAND 1', dataId: null, description: /is no variable/ },
    { what: 'an expression that fails', name: '*v2', dataId: null, description: /cannot read from unassigned variable/ },
  ];
  for (const c of infoCases) {
    test(`info: ${c.what}`, async () => {
      await launchWith([{ line: 3 }], { program: POINTER });
      const args = { name: c.name };
      if (c.scope) args.variablesReference = await scopeReference(c.scope);
      const r = await dc.dataBreakpointInfoRequest(args);
      assert.equal(r.body.dataId, c.dataId);
      if (c.description) assert.match(r.body.description, c.description);
      if (c.dataId) assert.deepEqual(r.body.accessTypes, ['write', 'read', 'readWrite']);
    });
  }

  test('refused: other accesses, conditions and what names no variable', async () => {
    await launchWith([{ line: 3 }], { program: POINTER });
    const r = await dc.setDataBreakpointsRequest({
      breakpoints: [
        { dataId: 'v1', accessType: 'execute' },
        { dataId: 'v1', condition: 'v1 == 1' },
        { dataId: 'v1', hitCondition: '2' },
        { dataId: 'jump' },
        { dataId: 'v0' },
        { dataId: 'v0', accessType: 'read' },
      ],
    });
    assert.deepEqual(r.body.breakpoints.map((b) => b.verified), [false, false, false, false, true, true]);
    assert.match(r.body.breakpoints[0].message, /writes, reads or both/);
  });

  test('on reads: after each line that reads the variable, its bit or the address it holds', async () => {
    // POINTER: line 1 follows v1 to set v0, line 2 follows v1 to read v0 into the jump register.
    await stopAfter(() =>
      Promise.all([dc.configurationSequence(), dc.launch({ program: POINTER, inputText: '\u0080', stopOnEntry: true })]),
    );
    const set = await dc.setDataBreakpointsRequest({
      breakpoints: [{ dataId: 'v1', accessType: 'read' }, { dataId: 'v0', accessType: 'readWrite' }],
    });
    const [v1, v0] = set.body.breakpoints.map((b) => b.id);
    const lines = async () => Number((await variables('Run'))['lines executed']);
    const stops = [];
    for (let e = await stopAfter(() => dc.continueRequest({ threadId: 1 })); e.body.reason !== 'end';
      e = await stopAfter(() => dc.continueRequest({ threadId: 1 }))) {
      assert.equal(e.body.reason, 'data breakpoint');
      stops.push([await lines(), e.body.hitBreakpointIds, e.body.text]);
    }
    // Line 0 makes v0 a bit (taking its address), line 1 reads v1 and sets v0 through it, line 2
    // reads both.
    assert.deepEqual(stops, [
      [1, [v0], 'v0: unassigned -> 0 by line 0'],
      [2, [v1, v0], 'v1: &v0 read by line 1, v0: 0 -> 1 by line 1'],
      [3, [v1, v0], 'v1: &v0 read by line 2, v0: 1 read by line 2'],
    ]);
  });

  test('stops after each change going forwards and before it going backwards', async () => {
    await stopAfter(() =>
      Promise.all([dc.configurationSequence(), dc.launch({ program: LOOP, input: INPUT, stopOnEntry: true })]),
    );
    const set = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: 'v1', accessType: 'write' }] });
    const id = set.body.breakpoints[0].id;
    const lines = async () => Number((await variables('Run'))['lines executed']);
    // Forward: after line 0 (1 line), line 1 (2), and line 1 on the next pass (6).
    for (const [executed, v1] of [[1, '0'], [2, '1'], [6, '0']]) {
      const e = await stopAfter(() => dc.continueRequest({ threadId: 1 }));
      assert.equal(e.body.reason, 'data breakpoint');
      assert.deepEqual(e.body.hitBreakpointIds, [id]);
      assert.equal(await lines(), executed);
      assert.equal((await variables('Variables')).v1, v1);
    }
    // Backward: before line 1 on the second pass (5), before line 1 (1), before line 0 (0).
    for (const [executed, v1] of [[5, '1'], [1, '0'], [0, 'unassigned']]) {
      const e = await stopAfter(() => dc.reverseContinueRequest({ threadId: 1 }));
      assert.equal(e.body.reason, 'data breakpoint');
      assert.deepEqual(e.body.hitBreakpointIds, [id]);
      assert.equal(await lines(), executed);
      assert.equal((await variables('Variables')).v1, v1);
    }
    const start = await stopAfter(() => dc.reverseContinueRequest({ threadId: 1 }));
    assert.equal(start.body.reason, 'entry');
    // Cleared, the run goes to its end.
    await dc.setDataBreakpointsRequest({ breakpoints: [] });
    const end = await stopAfter(() => dc.continueRequest({ threadId: 1 }));
    assert.equal(end.body.reason, 'end');
  });
});

// Going on at another line, as zuvdb's jump.
describe('goto', () => {
  test('the targets on a text line, and the run going on from one', async () => {
    await launchWith([{ line: 2 }]);
    const none = await dc.gotoTargetsRequest({ source: { path: LOOP }, line: 7 });
    assert.deepEqual(none.body.targets, []);
    const targets = (await dc.gotoTargetsRequest({ source: { path: LOOP }, line: 5 })).body.targets;
    assert.equal(targets.length, 1);
    assert.match(targets[0].label, /^line 4: PRINT 1$/);
    assert.equal(targets[0].line, 5);
    const e = await stopAfter(() => dc.gotoRequest({ threadId: 1, targetId: targets[0].id }));
    assert.equal(e.body.reason, 'goto');
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 5);
    assert.equal((await variables('Run'))['lines executed'], '1', 'the jump ran no line');
    await assert.rejects(dc.gotoRequest({ threadId: 1, targetId: 99 }), /no goto target 99/);
    // Going back stops at the jump; forward, line 4 runs next: PRINT 1, then READ.
    await stopAfter(() => dc.stepBackRequest({ threadId: 1 }));
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 5);
    await stopAfter(() => dc.nextRequest({ threadId: 1 }));
    assert.equal((await variables('Run'))['partial byte'], '1 bit: 1');
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 6);
  });
});

// The program's output while the run goes on: a few events a second, each bounded, the rest
// counted; bytes that are not text in hex, never as U+FFFD.
describe('output', () => {
  const PRINTER = file('printer.zuv', 'LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\nLINE NUMBER ONE CODE PRINT ZERO GOTO ZERO\n');
  test('a program that prints for ever: throttled, bounded and summarised, then paused', async () => {
    const events = [];
    dc.on('output', (e) => { if (e.body.category === 'stdout') events.push(e.body.output); });
    await Promise.all([dc.configurationSequence(), dc.launch({ program: PRINTER })]);
    const began = Date.now();
    while (events.length < 4) await new Promise((r) => setTimeout(r, 50));
    const paused = await stopAfter(() => dc.pauseRequest({ threadId: 1 }));
    const seconds = (Date.now() - began) / 1000;
    assert.equal(paused.body.reason, 'pause');
    // At most four a second while it ran (and the one of the pause), each a bounded hex dump of
    // what came, with the rest counted.
    assert.ok(events.length <= 4 * seconds + 6, `${events.length} events in ${seconds} s`);
    for (const text of events) {
      assert.ok(text.length <= 48 * 1024, `an event of ${text.length} characters`);
      assert.ok(!text.includes('\ufffd'));
      assert.match(text, /^  [0-9a-f]{6}  aa aa /);
    }
    assert.ok(events.some((t) => /\[zuvdb: [\d,]+ more bytes of output not shown\]\n$/.test(t)));
  });

  test('text as text, with a byte that is not in hex', async () => {
    // "A", then 0xFF: not text, so the whole piece shows in hex.
    const bits = (b) => [...Array(8)].map((_, i) => ((b >> (7 - i)) & 1 ? 'ONE' : 'ZERO'));
    const lines = [...bits(0x41), ...bits(0xff)].map((b, i) => `LINE NUMBER ${numeral(i)} CODE PRINT ${b} GOTO ${numeral(i + 1)}`);
    lines.push(`LINE NUMBER ${numeral(16)} CODE PRINT ZERO`);
    const program = file('bytes.zuv', lines.join('\n') + '\n');
    const out = dc.assertOutput('stdout', '  000000  41 ff 00                                         |A..|\n');
    await Promise.all([dc.configurationSequence(), dc.launch({ program })]);
    await out;
  });
});

function numeral(n) {
  return n === 0 ? 'ZERO' : n.toString(2).split('').map((d) => (d === '1' ? 'ONE' : 'ZERO')).join(' ');
}

// zuv's own requests: the history of a subject, the origin of a value, going to a moment; and
// the same through evaluate in the contexts "history" and "why", as trees of variables.
describe('the past', () => {
  const ORIGINS = file('origins.zuv', [
    'LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE',
    'LINE NUMBER ONE CODE THE VALUE AT VARIABLE ZERO EQUALS ONE GOTO ONE ZERO',
    'LINE NUMBER ONE ZERO CODE VARIABLE ONE ZERO EQUALS THE VALUE AT VARIABLE ZERO NAND VARIABLE ONE ONE GOTO ONE ONE',
    'LINE NUMBER ONE ONE CODE VARIABLE ZERO EQUALS THE ADDRESS OF THE VALUE BEYOND VARIABLE ZERO GOTO ONE ZERO ZERO',
    'LINE NUMBER ONE ZERO ZERO CODE VARIABLE ONE ZERO ZERO EQUALS VARIABLE ONE ZERO GOTO ONE ZERO ONE',
    'LINE NUMBER ONE ZERO ONE CODE VARIABLE ONE ZERO ONE EQUALS VARIABLE ONE ZERO ZERO GOTO ONE ONE ZERO',
    'LINE NUMBER ONE ONE ZERO CODE READ GOTO ONE ONE ONE',
    'LINE NUMBER ONE ONE ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE ZERO ONE',
    '',
  ].join('\n'));
  const toEnd = () => stopAfter(() => Promise.all([dc.configurationSequence(), dc.launch({ program: ORIGINS, inputText: '\u0080' })]));

  test('zuvHistory, zuvOrigin and zuvGotoTime', async () => {
    assert.equal((await toEnd()).body.reason, 'end');
    const h = (await dc.customRequest('zuvHistory', { subject: 'v0' })).body;
    assert.deepEqual(h.writes.map((w) => [w.time, w.line, w.before, w.after, w.statement, w.sourceLine]),
      [[0, 0, 'unassigned', '&v1', 'v0 = &v1', 1], [3, 3, '&v1', '&v2', 'v0 = &v0[1]', 4]]);
    assert.deepEqual([h.done, h.next], [true, 8]);
    const paged = (await dc.customRequest('zuvHistory', { subject: 'jump', count: 1 })).body;
    assert.deepEqual([paged.writes.length, paged.writes[0].kind, paged.writes[0].input, paged.done, paged.next],
      [1, 'read', { byte: 0, bit: 0 }, false, 7]);
    const rest = (await dc.customRequest('zuvHistory', { subject: 'jump', from: paged.next })).body;
    assert.deepEqual(rest.writes.map((w) => w.time), [7]);

    const o = (await dc.customRequest('zuvOrigin', { subject: 'jump' })).body;
    assert.equal(o.complete, true);
    assert.deepEqual(o.steps[0].writes.map((w) => `${w.subject}@${w.line}`), ['jump@7', 'v5@5', 'v4@4', 'v2@2']);
    assert.deepEqual(o.steps.filter((st) => st.depth === 1).map((st) => `${st.role} ${st.subject} ${st.value}`),
      ['pointer v0 &v1', 'operand v1 1', 'operand v3 unassigned']);
    assert.equal((await dc.customRequest('zuvOrigin', { subject: 'v5', depth: 0 })).body.complete, false);

    const went = await stopAfter(() => dc.customRequest('zuvGotoTime', { time: 3 }));
    assert.deepEqual([went.body.reason, went.body.time], ['goto', 3]);
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 4);
    assert.equal((await stopAfter(() => dc.customRequest('zuvGotoTime', { time: 99 }))).body.reason, 'end');
    await assert.rejects(dc.customRequest('zuvHistory', { subject: 'x' }), /bad arguments to "zuvHistory": "subject": /);
    await assert.rejects(dc.customRequest('zuvGotoTime', {}), /"time" is missing/);
  });

  test('arguments outside the known past, or out of order, are refused', async () => {
    await toEnd();
    const cases = [
      ['zuvHistory', { subject: 'v0', from: -1 }, /"from" must be at least 0, not -1$/],
      ['zuvHistory', { subject: 'v0', count: 0 }, /"count" must be at least 1, not 0$/],
      ['zuvHistory', { subject: 'v0', count: -5 }, /"count" must be at least 1, not -5$/],
      ['zuvHistory', { subject: 'v0', from: 5, to: 3 }, /"to" \(3\) comes before "from" \(5\)$/],
      ['zuvHistory', { subject: 'v99999999999999999999' }, /"subject": the number .* is too large \(at most 2\^64 - 1\)$/],
      ['zuvOrigin', { subject: 'v0', at: 99999999999 }, /"at": time 99999999999 is not in the known past, from time 0 to 8$/],
      ['zuvOrigin', { subject: 'v0', at: -1 }, /"at" must be at least 0, not -1$/],
      ['zuvGotoTime', { time: -1 }, /"time" must be at least 0, not -1$/],
    ];
    for (const [command, args, error] of cases) await assert.rejects(dc.customRequest(command, args), error, command);
    // From past the frontier without "to": no writes, and nothing refused.
    assert.deepEqual((await dc.customRequest('zuvHistory', { subject: 'v0', from: 50 })).body.writes, []);
  });

  test('the copies of a value never written are shown', async () => {
    const COPY = file('copy.zuv', 'LINE NUMBER ZERO CODE VARIABLE ONE EQUALS ONE NAND ONE GOTO ONE\nLINE NUMBER ONE CODE VARIABLE ONE EQUALS VARIABLE ONE ZERO\n');
    await stopAfter(() => Promise.all([dc.configurationSequence(), dc.launch({ program: COPY })]));
    const why = (await dc.evaluateRequest({ expression: 'v1', context: 'why' })).body;
    assert.equal(why.result, 'v1 = 0: line 1: v1 = v2 at time 1 <- v2: never written');
  });

  test('evaluate "history" and "why" open as trees of variables', async () => {
    await toEnd();
    const children = async (ref) => (await dc.variablesRequest({ variablesReference: ref })).body.variables;
    const h = (await dc.evaluateRequest({ expression: 'v0', context: 'history' })).body;
    assert.equal(h.result, '2 writes of v0');
    assert.deepEqual((await children(h.variablesReference)).map((v) => `${v.name}: ${v.value}`), [
      'time 0: line 0: v0 = &v1: unassigned -> &v1',
      'time 3: line 3: v0 = &v0[1]: &v1 -> &v2',
    ]);
    const why = (await dc.evaluateRequest({ expression: 'jump', context: 'why' })).body;
    assert.match(why.result, /^jump = 1: line 7: jump = v5 at time 7 <- v5: line 5: v5 = v4 at time 5 <- v4: /);
    const under = await children(why.variablesReference);
    assert.deepEqual(under.map((v) => v.name), ['pointer v0', 'operand v1', 'operand v3']);
    assert.deepEqual((await children(under[0].variablesReference)).map((v) => `${v.name} ${v.value}`), ['literal &v1']);
    assert.equal(under[2].variablesReference, 0);
    // The trees are of the moment they were made: gone once the run moves.
    await stopAfter(() => dc.stepBackRequest({ threadId: 1 }));
    await assert.rejects(dc.variablesRequest({ variablesReference: why.variablesReference }), /no variables under reference/);
  });

  test('zuvdb commands in the debug console, behind -exec or `', async () => {
    await toEnd();
    const repl = (expression) => dc.evaluateRequest({ expression, context: 'repl' });
    assert.equal((await repl('-exec history v0')).body.result, [
      'Writes of v0 from time 0 to 8:',
      '  time 0: line 0 (' + ORIGINS + ':1:1): v0 = &v1: unassigned -> &v1',
      '  time 3: line 3 (' + ORIGINS + ':4:1): v0 = &v0[1]: &v1 -> &v2',
      '2 writes',
    ].join('\n'));
    assert.match((await repl('`why jump 1')).body.result, /^jump = 1: line 7 \(.*\): jump = v5 at time 7\n  <- v5: /);
    assert.equal((await repl('`info registers')).body.result.split('\n')[0], 'jump    1');
    // A command that moves the run ends in a stop, as a step does.
    const moved = await stopAfter(() => repl('-exec goto-time 3'));
    assert.deepEqual([moved.body.reason, moved.body.time], ['step', 3]);
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 4);
    await assert.rejects(repl('-exec break 3'), /zuvdb: break is not for the debug console/);
    await assert.rejects(repl('`continue'), /zuvdb: continue is not for the debug console/);
    await assert.rejects(repl('`frob'), /zuvdb: unknown command "frob"/);
    // Without a prefix, an expression as before.
    assert.equal((await repl('v0')).body.result, '&v1', 'at time 3, before line 3 runs');
  });
});

// ---- Messages no client sends: raw bytes on the adapter's standard input ----// ---- Messages no client sends: raw bytes on the adapter's standard input ----

function frame(body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
}

// Sends the chunks and collects the messages that come back: until `want` of them have (then
// the adapter is stopped), or, with `want` 0, until the adapter exits by itself. Fails after a
// while rather than hang.
function exchange(chunks, want, { end = false } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(ZUVDB, ['--dap'], { stdio: ['pipe', 'pipe', 'pipe'] });
    let buffer = Buffer.alloc(0);
    const messages = [];
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error(`no answer: ${JSON.stringify(messages)}`));
    }, 20000);
    child.stdout.on('data', (data) => {
      buffer = Buffer.concat([buffer, data]);
      for (;;) {
        const headerEnd = buffer.indexOf('\r\n\r\n');
        if (headerEnd < 0) break;
        const length = Number(/Content-Length: (\d+)/.exec(buffer.subarray(0, headerEnd).toString())[1]);
        if (buffer.length < headerEnd + 4 + length) break;
        messages.push(JSON.parse(buffer.subarray(headerEnd + 4, headerEnd + 4 + length).toString()));
        buffer = buffer.subarray(headerEnd + 4 + length);
      }
      if (want > 0 && messages.length >= want) child.kill();
    });
    // 'close' comes after the last output is read, 'exit' may come before.
    child.on('close', (code) => {
      clearTimeout(timer);
      resolve({ messages, status: code });
    });
    child.stdin.on('error', () => {}); // the adapter may be gone before it has read everything
    for (const c of chunks) child.stdin.write(c);
    if (end) child.stdin.end();
  });
}

const initialize = frame({ seq: 1, type: 'request', command: 'initialize', arguments: { adapterID: 'zuv' } });

describe('malformed messages', () => {
  const cases = [
    { name: 'bad JSON', chunks: [frame('{bad')], error: /not JSON/ },
    { name: 'JSON that is no request', chunks: [frame({ seq: 1, type: 'event', event: 'x' })], error: /not a request/ },
    { name: 'a request before initialize', chunks: [frame({ seq: 1, type: 'request', command: 'threads' })], error: /first request must be "initialize"/, seq: 1 },
    { name: 'an unknown command', chunks: [initialize, frame({ seq: 2, type: 'request', command: 'frobnicate' })], error: /unknown request "frobnicate"/, seq: 2, skip: 1 },
    { name: 'a header without Content-Length', chunks: ['Content-Type: x\r\n\r\n'], error: /without a valid Content-Length/ },
    { name: 'a Content-Length that is no number', chunks: ['Content-Length: 12a\r\n\r\n'], error: /without a valid Content-Length/ },
    { name: 'a launch without a program', chunks: [initialize, frame({ seq: 2, type: 'request', command: 'launch', arguments: {} })], error: /needs "program"/, seq: 2, skip: 1 },
    // JSON numbers that are no integers a line, a reference or an id can be (converting them
    // was undefined behaviour); after a launch, which sends an event too.
    ...[['setBreakpoints', '{"breakpoints": [{"line": 1e300}]}'], ['setBreakpoints', '{"breakpoints": [{"line": 2.5}]}'],
      ['variables', '{"variablesReference": 1, "start": -1e300}'], ['gotoTargets', '{"line": 1e300}']]
      .map(([command, args]) => ({
        name: `${command} with ${args}`,
        chunks: [initialize, frame({ seq: 2, type: 'request', command: 'launch', arguments: { program: LOOP } }),
          frame(`{"seq": 3, "type": "request", "command": "${command}", "arguments": ${args}}`)],
        error: /bad arguments/, seq: 3, skip: 2, events: 1,
      })),
    // Arguments of the wrong type: the adapter's own words, not the JSON library's.
    ...[['evaluate', '{"expression": 5}', /^zuvdb: bad arguments to "evaluate": "expression" must be a string$/],
      ['setBreakpoints', '{"breakpoints": [{"line": "2"}]}', /^zuvdb: bad arguments to "setBreakpoints": "line" must be an integer/],
      ['variables', '{}', /^zuvdb: bad arguments to "variables": "variablesReference" is missing$/]]
      .map(([command, args, error]) => ({
        name: `${command} with ${args}`,
        chunks: [initialize, frame({ seq: 2, type: 'request', command: 'launch', arguments: { program: LOOP } }),
          frame(`{"seq": 3, "type": "request", "command": "${command}", "arguments": ${args}}`)],
        error, seq: 3, skip: 2, events: 1,
      })),
  ];
  for (const c of cases) {
    test(`${c.name}: an error response, and the adapter goes on`, async () => {
      // After the bad message, an initialize (or, once initialized, a threads request) must still be answered.
      const probe = c.skip
        ? frame({ seq: 9, type: 'request', command: 'threads' })
        : frame({ seq: 9, type: 'request', command: 'initialize', arguments: { adapterID: 'zuv' } });
      const { messages } = await exchange([...c.chunks, probe], (c.skip ?? 0) + (c.events ?? 0) + 2);
      const responses = messages.filter((m) => m.type === 'response');
      const bad = responses[c.skip ?? 0];
      assert.equal(bad.success, false, JSON.stringify(bad));
      assert.match(bad.message, c.error);
      if (c.seq) assert.equal(bad.request_seq, c.seq);
      const last = responses.at(-1);
      assert.equal(last.request_seq, 9, JSON.stringify(messages));
    });
  }

  test('a huge Content-Length: an error response, and the adapter ends at once', async () => {
    const { messages, status } = await exchange(['Content-Length: 99999999999999\r\n\r\n{'], 0);
    const bad = messages.find((m) => m.type === 'response');
    assert.equal(bad.success, false);
    assert.match(bad.message, /more than \d+ bytes/);
    assert.equal(status, 1);
  });

  test('the end of the input ends the adapter', async () => {
    const { status } = await exchange([initialize], 0, { end: true });
    assert.equal(status, 0);
  });
});
