// zuvdb --dap driven by Microsoft's client for testing debug adapters
// (@vscode/debugadapter-testsupport): breakpoints, a condition and a hit count, variables,
// evaluate, stepping back, reverse continue, a failure and a run to the end; then messages
// that no client should send, which get an error response and never a crash or a hang.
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
      const r = await dc.setBreakpointsRequest({ source: { path: LOOP }, breakpoints });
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

  test('runs to the end: output, exited and terminated', async () => {
    const terminated = dc.waitForEvent('terminated');
    const exited = dc.waitForEvent('exited');
    const out = dc.assertOutput('stdout', 'UU');
    await Promise.all([dc.configurationSequence(), dc.launch({ program: LOOP, input: INPUT })]);
    await out;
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
    const terminated = dc.waitForEvent('terminated');
    await dc.continueRequest({ threadId: 1 });
    await out;
    await terminated;
  });

  test('a failure stops the run with zuv\'s message, and can be stepped back from', async () => {
    const message = dc.assertOutput('stderr', 'zuv: on line 3: EOF\n');
    const e = await stopAfter(() => Promise.all([dc.configurationSequence(), dc.launch({ program: LOOP })]));
    assert.equal(e.body.reason, 'exception');
    await message;
    const back = await stopAfter(() => dc.stepBackRequest({ threadId: 1 }));
    assert.equal(back.body.reason, 'step');
    assert.equal((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].line, 6);
    const exited = dc.waitForEvent('exited');
    const again = await stopAfter(() => dc.continueRequest({ threadId: 1 })); // the READ fails again
    assert.equal(again.body.reason, 'exception');
    await dc.continueRequest({ threadId: 1 });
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
});

// ---- Messages no client sends: raw bytes on the adapter's standard input ----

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
    child.on('exit', (code) => {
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
  ];
  for (const c of cases) {
    test(`${c.name}: an error response, and the adapter goes on`, async () => {
      // After the bad message, an initialize (or, once initialized, a threads request) must still be answered.
      const probe = c.skip
        ? frame({ seq: 9, type: 'request', command: 'threads' })
        : frame({ seq: 9, type: 'request', command: 'initialize', arguments: { adapterID: 'zuv' } });
      const { messages } = await exchange([...c.chunks, probe], (c.skip ?? 0) + 2);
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
