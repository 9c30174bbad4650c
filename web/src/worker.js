// The playground's runner: a classic Web Worker that holds the zuv module and runs programs in
// slices of lines. Between slices it reports progress and looks at its messages, so a Stop
// takes effect within one slice and the module lives on for the next run.
//
// In:  { type: 'run', id, program: Uint8Array, input: Uint8Array }, { type: 'stop', id }
// Out: { type: 'progress', id, output, pending, lines, seconds }
//      { type: 'end', id, status: 'done' | 'error' | 'stopped', output, lines, seconds, failure }
/* global importScripts, createZuv */
'use strict';

importScripts('zuv.js');

const sliceSeconds = 0.02; // long enough to keep the calls' overhead small, short for Stop

// A few hundred thousand lines at start-up, so that the engine has its optimised code for
// the run loop ready before the first real run.
function warmUp(zuv) {
  const loop = new TextEncoder().encode(
    'LINE NUMBER ZERO CODE VARIABLE ONE EQUALS VARIABLE ONE NAND ONE GOTO ONE\n' +
      'LINE NUMBER ONE CODE THE JUMP REGISTER EQUALS VARIABLE ONE GOTO ZERO\n');
  const r = zuv.start(loop, new Uint8Array(0));
  for (let i = 0; i < 20; ++i) r.continue(20000);
  r.free();
}

const module = createZuv().then((zuv) => {
  warmUp(zuv);
  return zuv;
});

// Lets queued messages (a Stop) in: a message to ourselves, which unlike a timer is never
// delayed by the engine.
const wake = new MessageChannel();
let resume = null;
wake.port1.onmessage = () => resume();
function yieldToMessages() {
  return new Promise((r) => {
    resume = r;
    wake.port2.postMessage(null);
  });
}

let stopRequested = null; // the id of the run to stop

async function run(zuv, { id, program, input }) {
  const r = zuv.start(program, input);
  const started = performance.now();
  let budget = 10000;
  try {
    while (r.status === 'running') {
      const t0 = performance.now();
      r.continue(budget);
      const spent = (performance.now() - t0) / 1000;
      // Aim each slice at sliceSeconds, growing or shrinking at most 4 times per slice.
      budget = Math.max(1000, Math.min(budget * 4, Math.round(budget * (sliceSeconds / Math.max(spent, 1e-4)))));
      const seconds = (performance.now() - started) / 1000;
      if (r.status !== 'running') break;
      const output = r.takeOutput();
      postMessage({ type: 'progress', id, output, pending: r.pendingBits(), lines: r.linesExecuted(), seconds },
        [output.buffer]);
      await yieldToMessages();
      if (stopRequested === id) {
        const output = r.takeOutput();
        postMessage({ type: 'end', id, status: 'stopped', output, lines: r.linesExecuted(), seconds, failure: null },
          [output.buffer]);
        return;
      }
    }
    const output = r.takeOutput();
    postMessage({
      type: 'end',
      id,
      status: r.status,
      output,
      lines: r.linesExecuted(),
      seconds: (performance.now() - started) / 1000,
      failure: r.failure(),
    }, [output.buffer]);
  } finally {
    r.free();
  }
}

// Runs one after another, in the order asked for.
let queue = Promise.resolve();

onmessage = (e) => {
  const m = e.data;
  if (m.type === 'stop') {
    stopRequested = m.id;
  } else if (m.type === 'run') {
    const end = (status, failure) =>
      postMessage({ type: 'end', id: m.id, status, output: new Uint8Array(0), lines: 0, seconds: 0, failure });
    queue = queue
      .then(async () => {
        const zuv = await module;
        if (stopRequested === m.id) end('stopped', null);
        else await run(zuv, m);
      })
      .catch((err) => end('error', { message: String(err), kind: null, line: 0, column: 0, offset: 0 }));
  }
};
