// The playground's runner: a classic Web Worker that holds the zuv module and the one run the
// page shows. A run goes forward in slices of lines; between slices the worker reports
// progress and looks at its messages, so that Pause and Stop take effect within one slice and
// the page stays responsive. A paused run is stepped, continued or taken back by the page; a
// run that ended or failed stays, so that the page can still take it back, until the next run
// or a Stop. A run's seconds count only the time it moved, never the time it stood paused.
//
// In:  { type: 'run', id, program, input, count, paused }  (count: count the lines run, for the
//        heat map; paused: stop before the first line, as a Step with no run does)
//      { type: 'step' | 'continue' | 'step-back' | 'reverse-continue' | 'pause' | 'stop', id }
//      { type: 'step-to' | 'step-back-to', id, lines }  (forward or back to the next line of
//        `lines` (decimal), or a breakpoint: a step of the source a program was compiled from)
//      { type: 'goto', id, lines }  (to the state after that many lines, either way; breakpoints
//        do not stop it)
//      { type: 'write', id, subject, direction: 'previous' | 'next' }  (to the subject's previous or
//        next write: the run stands before the line that makes it)
//      { type: 'history', id, seq, subject, from?, most? }  (a variable's number in decimal, or
//        'jump'; the writes from moment `from` on, or all; at most `most` of them)
//      { type: 'origin', id, seq, subject }
//      { type: 'breakpoints', lines }  (line numbers in decimal)
//      { type: 'speed', linesPerSecond }  (0: full speed)
//      { type: 'analyze', seq, program }
//      { type: 'compile-nib', seq, source }  (a Nib source, compiled by the module's zuvc)
// Out: { type: 'progress', id, output, pending, lines, seconds, state? }
//      { type: 'paused', id, reason, output, pending, lines, seconds, state, counts, canStepBack }
//      { type: 'end', id, status: 'done' | 'error' | 'stopped', output, lines, seconds, failure, counts,
//        state, canStepBack }  (canStepBack: the run stays and can go back)
//      { type: 'history', id, seq, subject, writes, done, full, scannedTo }  (in pieces, oldest first;
//        a piece with done false and no more after it: another command cut the listing short)
//      { type: 'origin', id, seq, subject, origin }
//      { type: 'analysis', seq, analysis }
//      { type: 'nib', seq, result }  (compileNib's answer: ok, program, map, report, diagnostics)
/* global importScripts, createZuv */
'use strict';

importScripts('zuv.js');

const sliceSeconds = 0.02; // long enough to keep the calls' overhead small, short for Stop
const frameSeconds = 1 / 30; // how often an animated run shows where it is, at most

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

// Lets queued messages (a Pause, a Stop) in: a message to ourselves, which unlike a timer is
// never delayed by the engine.
const wake = new MessageChannel();
let resume = null;
wake.port1.onmessage = () => resume();
function yieldToMessages() {
  return new Promise((r) => {
    resume = r;
    wake.port2.postMessage(null);
  });
}
const sleep = (seconds) => new Promise((r) => setTimeout(r, seconds * 1000));

let speed = 0; // lines per second of an animated run; 0: full speed
let breakpoints = []; // line numbers in decimal

// The run the page shows: { id, r, spent, movedAt, ended, busy, pauseRequested, stopRequested },
// or null. spent: the seconds it moved before movedAt, the time it last began to move (or null).
let current = null;
let stopBeforeStart = null; // the id of a run stopped before it started

const seconds = (c) => c.spent + (c.movedAt === null ? 0 : (performance.now() - c.movedAt) / 1000);
function moving(c, on) {
  if (on && c.movedAt === null) c.movedAt = performance.now();
  if (!on && c.movedAt !== null) {
    c.spent = seconds(c);
    c.movedAt = null;
  }
}

function post(message, output) {
  postMessage(message, output ? [output.buffer] : []);
}

function report(c, type, extra) {
  const output = c.r.takeOutput();
  post({
    type, id: c.id, output, pending: c.r.pendingBits(), lines: c.r.linesExecuted(), seconds: seconds(c), ...extra,
  }, output);
}

// The end of a run: one that can still go back stays, unless it was stopped.
function finish(c, status) {
  moving(c, false);
  const keep = status !== 'stopped' && c.r.canStepBack();
  report(c, 'end', {
    status, failure: status === 'error' ? c.r.failure() : null, counts: c.r.lineCounts(), state: c.r.state(),
    canStepBack: keep,
  });
  c.ended = true;
  if (keep) return;
  c.r.free();
  if (current === c) current = null;
}

function pause(c, reason, extra = {}) {
  moving(c, false);
  c.ended = false;
  report(c, 'paused', {
    reason, state: c.r.state(), counts: c.r.lineCounts(), canStepBack: c.r.canStepBack(), ...extra,
  });
}

// A listing of writes under way: { seq, h }, cut short by the next command that moves the run.
let listing = null;
function endListing() {
  if (listing) listing.h.free();
  listing = null;
}

// After a step of any kind: the run is over, or it waits for the page again.
function settle(c, status, reason) {
  if (status === 'running') pause(c, reason);
  else finish(c, status);
}

// Goes forward until a breakpoint, the end, a Pause or a Stop; slices sized for full speed or
// paced for an animated run.
async function go(c) {
  let budget = 10000;
  c.pauseRequested = false;
  moving(c, true);
  for (;;) {
    const t0 = performance.now();
    const animated = speed > 0;
    const lines = animated ? Math.max(1, Math.round(speed * frameSeconds)) : budget;
    const status = c.r.continue(lines);
    if (status !== 'running') return finish(c, status);
    if (c.r.atBreakpoint()) return pause(c, 'breakpoint');
    if (!animated) {
      const spent = (performance.now() - t0) / 1000;
      // Aim each slice at sliceSeconds, growing or shrinking at most 4 times per slice.
      budget = Math.max(1000, Math.min(budget * 4, Math.round(budget * (sliceSeconds / Math.max(spent, 1e-4)))));
    }
    report(c, 'progress', animated ? { state: c.r.state() } : {});
    // A frame of an animated run takes as long as its lines should at the chosen speed: below
    // one line a frame, that is longer than a frame (a line every second at 1 line/s).
    if (animated) await sleep(Math.max(0, lines / speed - (performance.now() - t0) / 1000));
    else await yieldToMessages();
    if (c.stopRequested) return finish(c, 'stopped');
    if (c.pauseRequested) return pause(c, 'pause');
  }
}

const commands = {
  async run(zuv, m) {
    if (current) finish(current, 'stopped');
    if (stopBeforeStart === m.id) {
      post({ type: 'end', id: m.id, status: 'stopped', output: new Uint8Array(0), lines: 0, seconds: 0, failure: null,
        counts: {} });
      return;
    }
    // Every run of the page can go back, and may run as WebAssembly generated for the program,
    // counting its lines for the heat map or not.
    const r = zuv.start(m.program, m.input, { debug: true, count: m.count });
    const c = { id: m.id, r, spent: 0, movedAt: null, ended: false, busy: true };
    current = c;
    try {
      c.r.setBreakpoints(breakpoints);
      if (c.r.status !== 'running') return finish(c, c.r.status);
      if (m.paused) return pause(c, 'start');
      return await go(c);
    } finally {
      c.busy = false;
    }
  },
  step(zuv, m, c) {
    if (c.ended) return;
    moving(c, true);
    settle(c, c.r.continue(1), 'step');
  },
  continue(zuv, m, c) {
    if (c.ended) return undefined;
    return go(c);
  },
  'step-back'(zuv, m, c) {
    moving(c, true);
    if (c.r.canStepBack()) c.r.stepBack(1);
    pause(c, 'step');
  },
  goto(zuv, m, c) {
    moving(c, true);
    const now = c.r.time();
    const target = Math.max(0, Math.floor(Number(m.lines) || 0));
    if (c.ended && target >= now) return finish(c, c.r.status); // nothing lies past the end
    if (c.r.gotoTime(target) !== 'running') return finish(c, c.r.status);
    return pause(c, 'goto');
  },
  write(zuv, m, c) {
    const now = c.r.time();
    const w = m.direction === 'previous' ? c.r.previousWrite(m.subject, now) : c.r.nextWrite(m.subject, now + 1);
    if (!w) return c.ended ? finish(c, c.r.status) : pause(c, 'goto', { write: null });
    moving(c, true);
    c.r.gotoTime(w.time);
    return pause(c, 'goto', { write: w });
  },
  async history(zuv, m, c) {
    endListing();
    const mine = { seq: m.seq, h: c.r.history(m.subject, m.from, undefined, m.most) };
    listing = mine;
    for (;;) {
      const writes = mine.h.next(1 << 18);
      const { done, full, scannedTo } = mine.h;
      postMessage({ type: 'history', id: c.id, seq: m.seq, subject: m.subject, writes, done, full, scannedTo });
      if (done) break;
      await yieldToMessages();
      if (listing !== mine || current !== c) return;
    }
    if (listing === mine) endListing();
  },
  origin(zuv, m, c) {
    postMessage({ type: 'origin', id: c.id, seq: m.seq, subject: m.subject, origin: c.r.origin(m.subject) });
  },
  'reverse-continue'(zuv, m, c) {
    moving(c, true);
    const hit = c.r.canStepBack() && c.r.reverseContinue();
    pause(c, hit ? 'breakpoint' : 'start');
  },
  // The lines stop the run as breakpoints do, for this one move.
  async 'step-to'(zuv, m, c) {
    if (c.ended) return;
    c.r.setBreakpoints([...breakpoints, ...m.lines]);
    try {
      await go(c);
    } finally {
      if (current === c) c.r.setBreakpoints(breakpoints);
    }
  },
  'step-back-to'(zuv, m, c) {
    c.r.setBreakpoints([...breakpoints, ...m.lines]);
    moving(c, true);
    const hit = c.r.canStepBack() && c.r.reverseContinue();
    c.r.setBreakpoints(breakpoints);
    pause(c, hit ? 'step' : 'start');
  },
};

// Commands run one after another; a command for a run that is not the current one, or that
// comes while the run is moving, is dropped.
let queue = Promise.resolve();

onmessage = (e) => {
  const m = e.data;
  switch (m.type) {
    case 'pause':
      if (current && current.id === m.id) current.pauseRequested = true;
      return;
    case 'stop':
      endListing();
      if (current && current.id === m.id) {
        current.stopRequested = true;
        if (!current.busy) finish(current, 'stopped');
      } else {
        stopBeforeStart = m.id;
      }
      return;
    case 'breakpoints':
      breakpoints = m.lines;
      if (current) current.r.setBreakpoints(breakpoints);
      return;
    case 'speed':
      speed = Math.max(0, Number(m.linesPerSecond) || 0);
      return;
    case 'analyze':
      module.then((zuv) => postMessage({ type: 'analysis', seq: m.seq, analysis: zuv.analyze(m.program) }));
      return;
    case 'compile-nib':
      module.then((zuv) => postMessage({ type: 'nib', seq: m.seq, result: zuv.compileNib(m.source) }));
      return;
    default:
      break;
  }
  const command = commands[m.type];
  if (!command) return;
  // A listing gives way to anything else the page asks: it is asked again at the next stop.
  if (listing && m.type !== 'origin') endListing();
  queue = queue
    .then(async () => {
      const zuv = await module;
      const c = current;
      if (m.type !== 'run' && (!c || c.id !== m.id || c.busy)) return;
      const target = m.type === 'run' ? null : c;
      if (target) target.busy = true;
      try {
        await command(zuv, m, target);
      } finally {
        if (target) target.busy = false;
        // A Stop that came while the command ran (a listing, say) ends the run now.
        if (target && target.stopRequested && current === target) finish(target, 'stopped');
      }
    })
    .catch((err) => {
      if (current && current.id === m.id) current = null;
      post({ type: 'end', id: m.id, status: 'error', output: new Uint8Array(0), lines: 0, seconds: 0,
        failure: { message: String(err), kind: null, line: 0, column: 0, offset: 0 }, counts: {} });
    });
};
