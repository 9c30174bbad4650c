// The WebAssembly module in node against the zuv command, on the examples, the fuzz corpus,
// a few failures and random programs: the same output bytes, the same message, the same
// status and the same number of input bytes consumed. Then the module's own interface: the
// line limit, and sliced runs that end exactly as runs in one go.
//
// Environment: ZUV (the zuv command), RANDOM_PROGRAMS (tests/random_programs), KIND_PROGRAMS
// (tests/kind_programs, through kinds.mjs), WEB_BUILD (the folder with zuv.js and zuv.wasm).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, readdirSync, readSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Source, gateCounter, increment, multiplier, numeral, pointerRing, sieve } from '../tools/kinds.mjs';

const root = new URL('../..', import.meta.url).pathname;
const zuvCommand = process.env.ZUV || join(root, 'build', 'zuv');
const randomPrograms = process.env.RANDOM_PROGRAMS || join(root, 'build', 'tests', 'random_programs');
const webBuild = process.env.WEB_BUILD || join(root, 'build-web');

// In node the loader finds zuv.wasm beside zuv.js by itself.
const createZuv = createRequire(import.meta.url)(join(webBuild, 'zuv.js'));
const zuv = await createZuv();

const work = mkdtempSync(join(tmpdir(), 'zuv-module-test-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const bytes = (text) => new TextEncoder().encode(text);

// The zuv command on a program file with the input as a regular file: its output, the
// message line before the empty line and the usage text, its status, and how far it read.
function native(programFile, input) {
  const inputFile = join(work, 'input');
  writeFileSync(inputFile, input);
  const fd = openSync(inputFile, 'r');
  try {
    const r = spawnSync(zuvCommand, [programFile], { cwd: work, stdio: [fd, 'pipe', 'pipe'], maxBuffer: 1 << 26 });
    assert.equal(r.error, undefined);
    // The child shared the file's offset: what is left to read was not consumed.
    let left = 0;
    const buf = Buffer.alloc(65536);
    for (let n; (n = readSync(fd, buf, 0, buf.length, null)) > 0;) left += n;
    const stderr = r.stderr.toString('utf8');
    return {
      status: r.status === 0 ? 'done' : 'error',
      exit: r.status,
      output: new Uint8Array(r.stdout),
      error: r.status === 0 ? null : stderr.slice(0, stderr.indexOf('\n\n')),
      bytesRead: input.length - left,
    };
  } finally {
    closeSync(fd);
  }
}

function wasm(program, input) {
  const r = zuv.run(program, input, 0);
  return { status: r.status, output: r.output, error: r.error, bytesRead: r.bytesRead };
}

function assertSame(programFile, input) {
  const program = readFileSync(programFile);
  const want = native(programFile, input);
  assert.ok(want.exit === 0 || want.exit === 2, `zuv exited with ${want.exit}`);
  delete want.exit;
  assert.deepEqual(wasm(program, input), want, programFile);
  return want;
}

function writeProgram(name, text) {
  const file = join(work, name);
  writeFileSync(file, text);
  return file;
}

const examples = join(root, 'examples');
const corpus = join(root, 'tests', 'corpus');

test('the examples run as with zuv', () => {
  const cases = [
    ['hello.zuv', ''],
    ['array.zuv', ''],
    ['counter.zuv', ''],
    ['cat.zuv', 'copied up to the zero byte\0not this'],
    ['cat.zuv', 'no zero byte: the read after the end fails'],
    ['cat.zuv', ''],
  ];
  for (const [name, input] of cases) assertSame(join(examples, name), bytes(input));
});

test('the fuzz corpus runs as with zuv', () => {
  for (const name of readdirSync(corpus)) assertSame(join(corpus, name), bytes('\x80\x01\xff'));
});

test('failures read as with zuv, word for word', () => {
  const cases = [
    ['empty', ''],
    ['syntax', 'LINE NUMBER ZERO CODE PRINT'],
    ['unknown token', 'LINE NUMBER ZERO CODE PRINT ONE\nLINE NUMBER ONE CODE PRINTX'],
    ['lower case', 'line number zero'],
    ['invalid unicode', 'LINE NUMBER ZERO \xff CODE PRINT ONE'],
    ['inside a keyword', 'LINE NUMBER ZERO CODE PRI'],
    ['duplicate line', 'LINE NUMBER ONE CODE PRINT ONE\nLINE NUMBER ONE CODE PRINT ZERO'],
    ['overflow', 'LINE NUMBER ' + 'ONE '.repeat(64) + 'CODE PRINT ONE'],
    ['read at the end', 'LINE NUMBER ONE ZERO ONE CODE READ'],
    ['unassigned', 'LINE NUMBER ZERO CODE VARIABLE ONE EQUALS VARIABLE ZERO'],
    ['missing target', 'LINE NUMBER ZERO CODE PRINT ONE GOTO ONE'],
    ['deep line number', 'LINE NUMBER ' + 'ONE '.repeat(63) + 'CODE READ'],
    ['non-ASCII in a token', 'LINE NUMBER ZERO CODE PRINT ÖNE'],
  ];
  for (const [name, text] of cases) {
    // Bytes as written: the invalid-unicode case holds a lone 0xFF byte.
    const file = writeProgram(`${name}.zuv`, Buffer.from(text, name === 'invalid unicode' ? 'latin1' : 'utf8'));
    const want = assertSame(file, new Uint8Array(0));
    if (name !== 'empty') assert.equal(want.status, 'error', name);
  }
});

test('random programs run as with zuv', () => {
  const dir = mkdtempSync(join(work, 'random-'));
  const r = spawnSync(randomPrograms, [dir, '1', '400']);
  assert.equal(r.status, 0, r.stderr?.toString());
  let failed = 0;
  for (let seed = 1; seed <= 400; ++seed) {
    const want = assertSame(join(dir, `${seed}.zuv`), readFileSync(join(dir, `${seed}.in`)));
    failed += want.status === 'error';
  }
  // Both outcomes must be common, or the comparison proves little.
  assert.ok(failed > 40 && failed < 360, `${failed} of 400 failed`);
});

test('maxLines ends a run that goes on with status limit', () => {
  const loop = bytes('LINE NUMBER ZERO CODE PRINT ONE GOTO ZERO');
  const r = zuv.run(loop, new Uint8Array(0), 20);
  assert.equal(r.status, 'limit');
  assert.equal(r.error, null);
  assert.deepEqual([...r.output], [0xff, 0xff]);
  assert.equal(r.linesExecuted, 20);
  // A limit the program stays within changes nothing.
  const hello = readFileSync(join(examples, 'hello.zuv'));
  assert.deepEqual(zuv.run(hello, new Uint8Array(0), 1e6).status, 'done');
});

test('a run in slices ends as the run in one go', () => {
  const dir = mkdtempSync(join(work, 'sliced-'));
  assert.equal(spawnSync(randomPrograms, [dir, '1000', '100']).status, 0);
  const programs = [join(examples, 'cat.zuv'), join(examples, 'array.zuv')];
  for (let seed = 1000; seed < 1100; ++seed) programs.push(join(dir, `${seed}.zuv`));
  const input = bytes('sliced\0');
  for (const file of programs) {
    const program = readFileSync(file);
    const whole = zuv.run(program, input, 0);
    for (const slice of [1, 3, 1000]) {
      const r = zuv.start(program, input);
      const chunks = [];
      while (r.continue(slice) === 'running') chunks.push(r.takeOutput());
      chunks.push(r.takeOutput());
      const output = new Uint8Array(chunks.flatMap((c) => [...c]));
      assert.equal(r.status, whole.status, file);
      assert.deepEqual(output, whole.output, file);
      assert.equal(r.failure()?.message ?? null, whole.error, file);
      assert.equal(r.linesExecuted(), whole.linesExecuted, file);
      assert.equal(r.bytesRead(), whole.bytesRead, file);
      r.free();
    }
  }
});

test('failures are located in the source', () => {
  const text = 'LINE NUMBER ZERO CODE PRINT ONE\nLINE NUMBER ONE CODE PRINT TWO';
  const want = native(writeProgram('located.zuv', text), new Uint8Array(0)).error;
  const [, line, column, offset] = want.match(/^zuv: on line (\d+) column (\d+) \(offset (\d+)\)/).map(Number);
  assert.deepEqual(zuv.run(bytes(text), new Uint8Array(0), 0).failure, {
    message: want, kind: 'parse', line, column, offset,
  });
  assert.equal(line, 2);
  // A run-time failure names the source line of the failing line's header, wherever the
  // header stands and however its keywords are spaced.
  const source = 'LINE NUMBER ZERO CODE PRINT ONE GOTO ONE ONE\n\nLINE NUMBER ONE CODE PRINT ONE\n' +
    'LINE NUM\nBER ONE ONE CODE READ GOTO ONE';
  const run = zuv.run(bytes(source), new Uint8Array(0), 0);
  assert.equal(run.error, 'zuv: on line 3: EOF');
  assert.equal(run.failure.kind, 'run');
  assert.equal(run.failure.line, 4);
  // The pending bits of the byte being built.
  const r = zuv.start(bytes('LINE NUMBER ZERO CODE PRINT ONE GOTO ONE\nLINE NUMBER ONE CODE PRINT ZERO GOTO ONE ZERO\n' +
    'LINE NUMBER ONE ZERO CODE PRINT ONE'), new Uint8Array(0));
  assert.equal(r.continue(2), 'running');
  assert.deepEqual(r.pendingBits(), { count: 2, bits: 0b10 });
  r.free();
});

// The module's C functions as api.js calls them, on one session: a second load starts
// everything over (input, output, message, counts), and a slice's budget that is no count of
// lines runs nothing.
test('a session loads again from scratch and refuses a budget that is no count', () => {
  const M = zuv;
  const session = M._zuv_session_new();
  const copyIn = (b) => {
    const p = M._malloc(Math.max(1, b.length));
    M.HEAPU8.set(b, p);
    return p;
  };
  const load = (text, input) => {
    const t = copyIn(bytes(text)), i = copyIn(input);
    const s = M._zuv_load(session, t, bytes(text).length, i, input.length);
    M._free(t);
    M._free(i);
    return s;
  };
  const message = () => new TextDecoder().decode(M.HEAPU8.subarray(M._zuv_message(session),
    M._zuv_message(session) + M._zuv_message_size(session)));
  const output = () => [...M.HEAPU8.subarray(M._zuv_output(session), M._zuv_output(session) + M._zuv_output_size(session))];
  const cat = readFileSync(join(root, 'examples', 'cat.zuv'), 'latin1');

  assert.equal(load(cat, bytes('ab')), 0);
  assert.equal(M._zuv_continue(session, 0), 2);  // the input ends without a zero byte
  assert.equal(M._zuv_bytes_read(session), 2);
  assert.deepEqual(output(), [...bytes('ab')]);
  assert.equal(message(), 'zuv: on line 0: EOF');

  assert.equal(load(cat, bytes('x\0')), 0);
  assert.equal(M._zuv_bytes_read(session), 0);
  assert.equal(M._zuv_lines_executed(session), 0);
  assert.equal(M._zuv_failure_kind(session), 0);
  assert.equal(message(), '');
  assert.deepEqual(output(), []);
  assert.equal(M._zuv_continue(session, 0), 1);
  assert.deepEqual(output(), [...bytes('x')]);
  assert.equal(M._zuv_bytes_read(session), 2);

  assert.equal(load('LINE NUMBER ZERO CODE PRINT ONE GOTO ZERO', new Uint8Array(0)), 0);
  for (const budget of [-1, NaN, -Infinity]) {
    assert.equal(M._zuv_continue(session, budget), 0, `budget ${budget}`);
    assert.equal(M._zuv_lines_executed(session), 0, `budget ${budget}`);
  }
  assert.equal(M._zuv_continue(session, 0.5), 0);  // a positive fraction: one line
  assert.equal(M._zuv_lines_executed(session), 1);
  M._zuv_session_free(session);

  const r = zuv.start(bytes('LINE NUMBER ZERO CODE PRINT ONE'), new Uint8Array(0));
  assert.throws(() => r.continue(-1), RangeError);
  assert.throws(() => r.continue(NaN), RangeError);
  assert.equal(r.continue(Infinity), 'done');  // no limit
  r.free();
});

// Programs whose hot loop runs in the WebAssembly tier, which then leaves it mid-run for the
// interpreter: a variable that changes kind, a far variable, an unassigned one, an error in a
// gate, I/O, a missing target; and the four kinds of compute-bound program. Each against zuv,
// against the interpreter alone, and in slices.
test('the WebAssembly tier leaves to the interpreter mid-run exactly', () => {
  const v = (n) => 'VARIABLE ' + numeral(n);
  // A loop of gates over near bit variables, 2^bits times; then `after`.
  const loop = (bits, body, after, before = () => {}) => {
    const s = new Source();
    before(s);
    for (const x of [5, 6, 7]) s.line(`${v(x)} EQUALS ONE`);
    s.label('top');
    s.line(`${v(5)} EQUALS ${v(6)} NAND ${v(7)}`);
    s.line(`${v(7)} EQUALS ${v(5)} NAND OPEN PARENTHESIS ${v(6)} NAND ${v(7)} CLOSE PARENTHESIS`);
    body(s);
    increment(s, 20, bits, 40, 'top');
    after(s);
    s.line('PRINT ONE', 'end');
    return s.text();
  };
  const none = () => {};
  const cases = [
    ['a gate reads a variable that became an address variable', loop(8, none, (s) => {
      s.line(`${v(6)} EQUALS THE ADDRESS OF ${v(9)}`, 'top');
    }), ''],
    ['a gate assigns an address variable', loop(8, none, (s) => {
      s.line(`${v(11)} EQUALS THE ADDRESS OF ${v(12)}`);
      s.line(`${v(11)} EQUALS ${v(5)} NAND ${v(6)}`);
    }), ''],
    ['a far variable in the loop', loop(9, (s) => {
      s.line(`${v(2 ** 40)} EQUALS ${v(2 ** 40)} NAND ${v(5)}`);
      s.line(`${v(6)} EQUALS ${v(2 ** 40)} NAND ONE`);
    }, (s) => s.line(`PRINT ZERO`)), ''],
    ['an unassigned variable read after the loop', loop(8, none, (s) => {
      s.line(`${v(8)} EQUALS ${v(301)} NAND ${v(5)}`);
      s.line(`${v(9)} EQUALS ${v(302)}`);
    }), ''],
    ['output and input in the loop', loop(8, (s) => {
      s.line('READ');
      s.branch(`THE JUMP REGISTER EQUALS ${v(5)}`, 'z', 'o');
      s.label('o');
      s.line('PRINT ONE', 'p');
      s.label('z');
      s.line('PRINT ZERO');
      s.label('p');
    }, none), 'input bytes for the loop: more than 256 bits of them, and then some'],
    ['the input ends in the loop', loop(10, (s) => s.line('READ'), none), 'short'],
    ['a missing target after the loop', loop(8, none, (s) => s.line(`${v(5)} EQUALS ${v(6)} NAND ${v(7)}`, '#999')), ''],
    // Pointers: P walks the cells 200, 203, ... (a bit, a bit, the next cell's address).
    ...[
      ['a pointer reaches an unassigned variable', (s) => s.line(`${v(9)} EQUALS THE VALUE AT ${v(1)} NAND ${v(5)}`)],
      ['a pointer reaches a far variable', (s) => {
        s.line(`${v(2)} EQUALS THE ADDRESS OF ${v(2 ** 40)}`);
        s.line(`${v(9)} EQUALS THE VALUE AT ${v(2)} NAND ${v(5)}`);
      }],
      ['a pointer reaches a variable beyond the pages', (s) => {
        s.line(`${v(2)} EQUALS THE ADDRESS OF ${v(2 ** 22)}`);
        s.line(`${v(2 ** 22)} EQUALS ONE`);
        s.line(`THE VALUE AT ${v(2)} EQUALS ${v(5)}`);
        s.line(`${v(3)} EQUALS ${v(2)}`);
        s.line(`THE JUMP REGISTER EQUALS THE VALUE AT ${v(3)}`);
      }],
      ['a pointer is a bit variable', (s) => {
        s.line(`${v(3)} EQUALS ONE`);
        s.line(`THE JUMP REGISTER EQUALS THE VALUE AT ${v(3)}`);
      }],
      ['an assignment through a pointer to an unassigned variable', (s) => {
        s.line(`${v(1)} EQUALS THE ADDRESS OF ${v(4000)}`);
        s.line(`THE VALUE BEYOND ${v(1)} EQUALS ${v(5)}`);
        s.line(`THE JUMP REGISTER EQUALS THE VALUE BEYOND ${v(1)}`);
      }],
      ['an address copied into a bit variable', (s) => s.line(`${v(5)} EQUALS ${v(1)}`)],
      ['a walk steps over an address variable', (s) => {
        s.line(`${v(1)} EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND ${v(1)} CLOSE PARENTHESIS`);
        s.line(`${v(1)} EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND ${v(1)} CLOSE PARENTHESIS`);
      }],
    ].map(([name, after]) => [name, loop(8, (s) => {
      s.line(`${v(9)} EQUALS THE VALUE AT ${v(1)} NAND ${v(5)}`);
      s.line(`THE VALUE BEYOND ${v(1)} EQUALS ${v(9)}`);
      s.line(`${v(1)} EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND ${v(1)} CLOSE PARENTHESIS`);
    }, after, (s) => {
      for (let c = 0; c < 4; ++c) {
        const cell = 200 + 3 * c;
        s.line(`${v(cell)} EQUALS ${c & 1 ? 'ONE' : 'ZERO'}`);
        s.line(`${v(cell + 1)} EQUALS ONE`);
        s.line(`${v(cell + 2)} EQUALS THE ADDRESS OF ${v(200 + 3 * ((c + 1) % 4))}`);
      }
      s.line(`${v(1)} EQUALS THE ADDRESS OF ${v(200)}`);
      s.line(`${v(3)} EQUALS THE ADDRESS OF ${v(203)}`);
    }), '']),
    ['the gate counter', gateCounter(12), ''],
    ['the multiplier', multiplier(2), ''],
    ['the pointer ring', pointerRing(64, 3), ''],
    ['the pointer sieve', sieve(200), ''],
  ];
  for (const [name, text, inputText] of cases) {
    const file = writeProgram('tier.zuv', text);
    const input = bytes(inputText);
    assertSame(file, input);
    const program = bytes(text);
    const whole = zuv.run(program, input, 0);
    assert.ok(whole.tierLines > 0, `${name}: no line ran in the tier`);
    assert.ok(whole.tierLines < whole.linesExecuted, name);
    const plain = zuv.run(program, input, 0, { tier: false });
    assert.equal(plain.tierLines, 0, name);
    for (const key of ['status', 'output', 'error', 'linesExecuted', 'bytesRead']) {
      assert.deepEqual(plain[key], whole[key], `${name}: ${key}`);
    }
    for (const slice of [64, 100, 4097]) {
      const r = zuv.start(program, input);
      const chunks = [];
      let slices = 0;
      while (r.continue(slice) === 'running') {
        chunks.push(r.takeOutput());
        ++slices;
        assert.equal(r.linesExecuted(), slices * slice, `${name}: lines after ${slices} slices of ${slice}`);
      }
      chunks.push(r.takeOutput());
      assert.equal(r.status, whole.status, name);
      assert.deepEqual(new Uint8Array(chunks.flatMap((c) => [...c])), whole.output, `${name}: output in slices of ${slice}`);
      assert.equal(r.failure()?.message ?? null, whole.error, name);
      assert.equal(r.linesExecuted(), whole.linesExecuted, name);
      assert.equal(r.bytesRead(), whole.bytesRead, name);
      r.free();
    }
  }
});

// Once a run has gone on a while in the tier, the kinds that variables have then hold for the
// rest of it, and the tier's code no longer tests them; variables that get their kinds only
// later (read while unassigned, made a pointer, followed) are still tested, and are marked as
// the interpreter marks them, also after going back to before they had them.
test('variables that get their kinds late in a loop are tested as the interpreter tests them', () => {
  const v = (n) => 'VARIABLE ' + numeral(n);
  const s = new Source();
  s.line(`${v(5)} EQUALS ONE`);
  s.label('top');
  s.line(`${v(5)} EQUALS ${v(5)} NAND ${v(6)}`);
  // After 2^14 rounds (long after the kinds were learned), a new branch of the loop.
  s.branch(`THE JUMP REGISTER EQUALS ${v(20 + 14)}`, 'count', '');
  s.line(`${v(100)} EQUALS ${v(101)} NAND ${v(5)}`);
  s.line(`${v(102)} EQUALS THE ADDRESS OF ${v(103)}`);
  s.line(`${v(104)} EQUALS THE VALUE AT ${v(102)} NAND ${v(5)}`);
  s.line(`THE VALUE BEYOND ${v(102)} EQUALS ${v(104)}`);
  s.label('count');
  increment(s, 20, 16, 40, 'top');
  s.line(`PRINT ONE`, 'end');
  const program = bytes(s.text());
  const runs = (options, back) => {
    const r = zuv.start(program, new Uint8Array(0), { debug: true, ...options });
    const seen = [];
    let backs = 0;
    while (r.status === 'running') {
      r.continue(4096);
      seen.push(r.state());
      // Back to the start once (before the kinds were learned: variable 6 is unassigned again
      // there), then back a way twice.
      if (back && backs < 3 && r.linesExecuted() > 300000 * (backs + 1)) {
        r.stepBack(backs === 0 ? r.linesExecuted() - 1 : 200000);
        ++backs;
      }
    }
    const lines = r.tierLines();
    seen.push({ status: r.status, lines: r.linesExecuted(), output: [...r.takeOutput()] });
    r.free();
    return { seen, lines };
  };
  for (const back of [false, true]) {
    const want = runs({ tier: false }, back);
    const got = runs({}, back);
    assert.ok(got.lines > 100000, `${got.lines} lines in the tier`);
    assert.deepEqual(got.seen, want.seen, back ? 'going back' : 'forward');
  }
});

// Along a straight run of lines the tier keeps variables' state bytes in locals: a store
// through a pointer may change any of them, and a slice or a line left to the interpreter may
// end anywhere in the run, after which the code goes on with what is in memory.
test('a variable a pointer changes in a straight run is read again from memory', () => {
  const v = (n) => 'VARIABLE ' + numeral(n);
  const s = new Source();
  s.line(`${v(5)} EQUALS ONE`);
  s.line(`${v(9)} EQUALS THE ADDRESS OF ${v(6)}`);
  s.label('top');
  s.line(`${v(6)} EQUALS ${v(5)} NAND ${v(6)}`);
  s.line(`THE VALUE AT ${v(9)} EQUALS ${v(7)}`);
  s.line(`${v(7)} EQUALS ${v(6)} NAND ${v(6)}`);
  s.line(`${v(8)} EQUALS ${v(7)} NAND ${v(6)}`);
  increment(s, 20, 16, 40, 'top');
  s.line(`PRINT ONE`, 'end');
  const program = bytes(s.text());
  for (const slice of [0, 4093, 65536]) {
    const runs = (options) => {
      const r = zuv.start(program, new Uint8Array(0), { debug: true, count: true, ...options });
      const seen = [];
      while (r.status === 'running') {
        r.continue(slice);
        seen.push({ lines: r.linesExecuted(), state: r.state(), counts: r.lineCounts() });
      }
      const lines = r.tierLines();
      seen.push({ status: r.status, output: [...r.takeOutput()] });
      r.free();
      return { seen, lines };
    };
    const want = runs({ tier: false });
    const got = runs({});
    assert.ok(got.lines > 100000, `${got.lines} lines in the tier`);
    assert.deepEqual(got.seen, want.seen, `slices of ${slice}`);
  }
});

test('a program of more lines than the tier takes runs in the interpreter, exactly', () => {
  const s = new Source();
  for (let i = 0; i < 65001; ++i) s.line(`VARIABLE ${numeral(i % 7)} EQUALS VARIABLE ${numeral(i % 5)} NAND VARIABLE ONE`);
  s.line('PRINT ONE', 'end');
  const file = writeProgram('large.zuv', s.text());
  assertSame(file, new Uint8Array(0));
  assert.equal(zuv.run(bytes(s.text()), new Uint8Array(0), 0).tierLines, 0);
});

// Random programs of the lines the tier runs (gates, copies, pointers, walks) mixed with a few
// it leaves (I/O, missing targets): the pointers start at bit variables, and the loop never
// goes back to that.
function randomLoops(seed) {
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return Math.floor((seed / 2147483648) * n);
  };
  const v = (n) => 'VARIABLE ' + numeral(n);
  const x = () => v(rnd(8));
  const p = () => v(8 + rnd(3));
  const pick = (a) => a[rnd(a.length)];
  const statements = [
    () => `${x()} EQUALS ${x()} NAND ${x()}`,
    () => `${x()} EQUALS ${x()} NAND ${x()}`,
    () => `${x()} EQUALS OPEN PARENTHESIS ${x()} NAND ${x()} CLOSE PARENTHESIS NAND OPEN PARENTHESIS ${x()} NAND ${x()} CLOSE PARENTHESIS`,
    () => `${x()} EQUALS ${pick(['ONE', 'ZERO'])}`,
    () => `${x()} EQUALS ${x()}`,
    () => `THE JUMP REGISTER EQUALS ${x()}`,
    () => `THE JUMP REGISTER EQUALS ${x()} NAND ONE`,
    () => `${p()} EQUALS THE ADDRESS OF ${x()}`,
    () => `${p()} EQUALS ${p()}`,
    () => `THE VALUE ${pick(['AT', 'BEYOND'])} ${p()} EQUALS ${pick([x(), 'ONE', 'ZERO'])}`,
    () => `${x()} EQUALS THE VALUE AT ${p()} NAND ${x()}`,
    () => `THE JUMP REGISTER EQUALS THE VALUE ${pick(['AT', 'BEYOND'])} ${p()}`,
    () => `${p()} EQUALS THE VALUE BEYOND OPEN PARENTHESIS THE ADDRESS OF THE VALUE BEYOND ${p()} CLOSE PARENTHESIS`,
    () => `${p()} EQUALS THE ADDRESS OF THE VALUE BEYOND ${p()}`,
    () => pick(['PRINT ONE', 'PRINT ZERO', 'READ']),
  ];
  return () => {
    const count = 6 + rnd(12);
    const target = () => numeral(rnd(20) === 0 ? count + 5 : 3 + rnd(count - 3));
    let text = '';
    for (let i = 0; i < 3; ++i) {
      text += `LINE NUMBER ${numeral(i)} CODE ${v(8 + i)} EQUALS THE ADDRESS OF ${x()} GOTO ${numeral(i + 1)}\n`;
    }
    for (let i = 3; i < count; ++i) {
      text += `LINE NUMBER ${numeral(i)} CODE ${pick(statements)()}`;
      // A line without a target ends the run: the following line, mostly.
      const r = rnd(3);
      if (r === 0) text += ` GOTO ${i + 1 < count ? numeral(i + 1) : target()}`;
      if (r === 1) text += ` GOTO ${target()}`;
      if (r === 2) text += ` GOTO ${target()} IF THE JUMP REGISTER IS ZERO GOTO ${target()} IF THE JUMP REGISTER IS ONE`;
      text += '\n';
    }
    return { text, rnd };
  };
}

// Run for a number of lines with and without the tier, in one go and in slices: the same
// status, output, message, lines and input consumed. (The interpreter is held to zuv above;
// these programs run long enough to stay in the tier.)
test('random loops of gates and pointers run in the tier as in the interpreter', () => {
  const next = randomLoops(12345);
  let tierLines = 0, allLines = 0;
  let errors = 0;
  for (let k = 0; k < 300; ++k) {
    const { text } = next();
    const program = bytes(text);
    const input = bytes('random input for the loops, long enough for a while');
    const want = zuv.run(program, input, 20000, { tier: false });
    const got = zuv.run(program, input, 20000);
    for (const key of ['status', 'output', 'error', 'linesExecuted', 'bytesRead']) {
      assert.deepEqual(got[key], want[key], `${key} of\n${text}`);
    }
    tierLines += got.tierLines;
    allLines += got.linesExecuted;
    errors += got.status === 'error';
    const r = zuv.start(program, input);
    let output = [];
    while (r.linesExecuted() < 20000 && r.continue(Math.min(777, 20000 - r.linesExecuted())) === 'running') {
      output.push(...r.takeOutput());
    }
    output.push(...r.takeOutput());
    assert.equal(r.linesExecuted(), want.linesExecuted, `sliced lines of\n${text}`);
    assert.deepEqual(new Uint8Array(output), want.output, `sliced output of\n${text}`);
    assert.equal(r.failure()?.message ?? null, want.error, `sliced message of\n${text}`);
    r.free();
  }
  // Many lines ran in the tier, and failures are common but not the rule.
  assert.ok(tierLines > allLines / 3, `${tierLines} of ${allLines} lines in the tier`);
  assert.ok(errors > 30 && errors < 270, `${errors} of 300 failed`);
});

test('a run that ended or failed goes back, and forward to the same end', () => {
  const cases = [
    { name: 'ends', program: readFileSync(join(root, 'examples', 'array.zuv')), input: '' },
    { name: 'fails on EOF', program: bytes('LINE NUMBER ZERO CODE VARIABLE ONE EQUALS ONE GOTO ONE\n' +
      'LINE NUMBER ONE CODE READ GOTO ZERO'), input: 'ab' },
  ];
  const stateAfter = (c, lines) => {
    const r = zuv.start(c.program, bytes(c.input), { debug: true });
    r.continue(lines);
    // The frontier is the furthest the run has been, which going back leaves behind.
    const s = { ...r.state(), status: r.status, frontier: undefined };
    r.free();
    return s;
  };
  for (const c of cases) {
    const r = zuv.start(c.program, bytes(c.input), { debug: true });
    try {
      r.setBreakpoints(['1']);
      while (r.continue(0) === 'running');
      const end = { status: r.status, lines: r.linesExecuted(), failure: r.failure(), output: r.takeOutput() };
      assert.ok(r.canStepBack(), c.name);
      assert.equal(r.stepBack(3), 'running', c.name);
      assert.equal(r.failure(), null, c.name);
      assert.deepEqual({ ...r.state(), status: r.status, frontier: undefined }, stateAfter(c, end.lines - 3), c.name);
      // Forward again: the same end, and no output twice.
      r.setBreakpoints([]);
      assert.equal(r.continue(0), end.status, c.name);
      assert.equal(r.linesExecuted(), end.lines, c.name);
      assert.deepEqual(r.failure(), end.failure, c.name);
      assert.equal(r.takeOutput().length, 0, c.name);
      // Back from the end to the last time line 1 was about to run.
      r.setBreakpoints(['1']);
      assert.equal(r.reverseContinue(), true, c.name);
      assert.equal(r.status, 'running', c.name);
      assert.equal(r.state().line, '1', c.name);
    } finally {
      r.free();
    }
  }
});

// A run that copies a NAND of a bit reached through a pointer into v5 and then into the jump
// register, after a READ: its moments, writes, listings and origins through the module.
test('time, the history of a subject and the origin of its value', () => {
  const program = bytes([
    'LINE NUMBER ZERO CODE VARIABLE ZERO EQUALS THE ADDRESS OF VARIABLE ONE GOTO ONE',
    'LINE NUMBER ONE CODE THE VALUE AT VARIABLE ZERO EQUALS ONE GOTO ONE ZERO',
    'LINE NUMBER ONE ZERO CODE VARIABLE ONE ZERO EQUALS THE VALUE AT VARIABLE ZERO NAND VARIABLE ONE ONE GOTO ONE ONE',
    'LINE NUMBER ONE ONE CODE VARIABLE ZERO EQUALS THE ADDRESS OF THE VALUE BEYOND VARIABLE ZERO GOTO ONE ZERO ZERO',
    'LINE NUMBER ONE ZERO ZERO CODE VARIABLE ONE ZERO ZERO EQUALS VARIABLE ONE ZERO GOTO ONE ZERO ONE',
    'LINE NUMBER ONE ZERO ONE CODE VARIABLE ONE ZERO ONE EQUALS VARIABLE ONE ZERO ZERO GOTO ONE ONE ZERO',
    'LINE NUMBER ONE ONE ZERO CODE READ GOTO ONE ONE ONE',
    'LINE NUMBER ONE ONE ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE ZERO ONE',
  ].join('\n'));
  const r = zuv.start(program, new Uint8Array([0x80]), { debug: true });
  try {
    assert.equal(r.continue(0), 'done');
    assert.deepEqual([r.time(), r.historyStart(), r.frontier()], [8, 0, 8]);
    const st = r.state();
    assert.deepEqual([st.time, st.historyStart, st.frontier], [8, 0, 8]);

    assert.deepEqual(r.previousWrite('5'), {
      time: 5, line: '5', kind: 'assigned', statement: 'v5 = v4',
      before: { kind: 'unassigned', value: '' }, after: { kind: 'bit', value: '1' },
    });
    assert.deepEqual(r.nextWrite('jump', 0).input, { byte: 0, bit: 0 });
    assert.equal(r.nextWrite('jump', 0).kind, 'read');
    assert.equal(r.previousWrite('9'), null);
    assert.equal(r.previousWrite('v9'), null, 'a subject is a number or jump');

    // Listed in pieces of two lines, then the rest; another listing ends it.
    const h = r.history('0');
    const first = h.next(2);
    assert.deepEqual(first.map((w) => [w.time, w.after.value]), [[0, '1']]);
    assert.deepEqual([h.done, h.scannedTo], [false, 2]);
    assert.deepEqual(h.next(0).map((w) => [w.time, w.after.value]), [[3, '2']]);
    assert.deepEqual([h.done, h.full, h.count], [true, false, 2]);
    const cut = r.history('jump', 0, undefined, 1);
    assert.equal(cut.next(0).length, 1);
    assert.deepEqual([cut.done, cut.full, cut.scannedTo], [true, true, 7]);
    const old = r.history('5');
    r.history('4');
    assert.deepEqual([old.next(0), old.done], [[], true]);

    // The jump register's value came from v5, from v4, from v2, a NAND of *v0 and v3.
    const o = r.origin('jump');
    assert.equal(o.complete, true);
    assert.deepEqual(o.steps[0].writes.map((w) => w.subject + '@' + w.line), ['jump@7', '5@5', '4@4', '2@2']);
    assert.deepEqual(o.steps.filter((s) => s.depth === 1).map((s) => `${s.role} ${s.subject} ${s.kind}`),
      ['pointer 0 written', 'operand 1 written', 'operand 3 unassigned']);
    const literal = o.steps.find((s) => s.kind === 'literal' && s.value.kind === 'address');
    assert.deepEqual(literal.value, { kind: 'address', value: '1' });
    assert.equal(r.origin('jump', { at: 7 }).steps[0].kind, 'input');
    assert.equal(r.origin('5', { depth: 0 }).complete, false);

    // Back to a moment and on to the end.
    assert.equal(r.gotoTime(6), 'running');
    assert.deepEqual([r.time(), r.state().line], [6, '6']);
    assert.throws(() => r.gotoTime(-1), RangeError);
    // From here the moments up to the frontier are known, and no moment past it.
    assert.equal(r.origin('jump', { at: 8 }).steps[0].at, 8);
    assert.throws(() => r.origin('jump', { at: 9 }),
      { name: 'RangeError', message: 'zuv: time 9 is not in the known past, from time 0 to 8' });
    assert.equal(r.time(), 6);
    assert.throws(() => r.gotoTime(NaN), RangeError);
    assert.equal(r.gotoTime(100), 'done');
    assert.equal(r.time(), 8);
  } finally {
    r.free();
  }
});

// The same programs under run control, as the playground runs them (a run that can go back,
// with its lines counted for the heat map): slices of every size, breakpoints set and cleared
// between them, steps back; the tier and the interpreter alone stop at the same places with
// the same state, counts and output at every stop.
test('random loops under run control stop in the tier as in the interpreter', () => {
  const next = randomLoops(777);
  const input = bytes('random input for the loops, long enough for a while');
  let tierLines = 0, stops = 0, atBreakpoints = 0;
  for (let k = 0; k < 150; ++k) {
    const { text, rnd } = next();
    const program = bytes(text);
    const lines = [...Array(20).keys()].map(String);
    // The same decisions for both runs.
    const plan = [];
    for (let i = 0; i < 40; ++i) {
      plan.push({
        slice: [1, 2 + rnd(6), 10 + rnd(300), 64 + rnd(5000)][rnd(4)],
        breakpoints: rnd(3) === 0 ? lines.filter(() => rnd(4) === 0) : null,
        back: rnd(8) === 0 ? 1 + rnd(50) : 0,
      });
    }
    const count = k % 3 !== 0;
    const transcript = (options) => {
      const r = zuv.start(program, input, { debug: true, count, ...options });
      const seen = [];
      for (const step of plan) {
        if (r.status !== 'running') break;
        if (step.breakpoints) r.setBreakpoints(step.breakpoints);
        if (step.back && r.canStepBack()) r.stepBack(step.back);
        r.continue(step.slice);
        seen.push({
          status: r.status,
          lines: r.linesExecuted(),
          atBreakpoint: r.atBreakpoint(),
          state: r.state(),
          counts: r.lineCounts(),
          output: [...r.takeOutput()],
          pending: r.pendingBits(),
          error: r.failure()?.message ?? null,
        });
      }
      const lines = r.tierLines();
      r.free();
      return { seen, lines };
    };
    const want = transcript({ tier: false });
    const got = transcript({});
    assert.deepEqual(got.seen, want.seen, `stops of\n${text}`);
    tierLines += got.lines;
    stops += want.seen.length;
    atBreakpoints += want.seen.filter((s) => s.atBreakpoint).length;
  }
  assert.ok(tierLines > 100000, `${tierLines} lines in the tier`);
  assert.ok(atBreakpoints > stops / 20, `${atBreakpoints} of ${stops} stops at breakpoints`);
});
