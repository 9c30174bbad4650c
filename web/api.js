// The module's JavaScript interface, appended to the generated loader (inside the factory, so
// `Module` is the instance). Programs and input are bytes (Uint8Array); a program's bytes are
// its UTF-8 source text.
//
//   const zuv = await createZuv();
//   zuv.run(programBytes, inputBytes, maxLines)
//     -> { status: 'done' | 'error' | 'limit', output: Uint8Array, error: string | null, ... }
//   const r = zuv.start(programBytes, inputBytes);   // a run that goes forward in slices
//   Both take a last argument of options: { tier: false } keeps the run to the interpreter
//   instead of WebAssembly generated for the program (the same run, slower).
//   r.continue(maxLines) -> 'running' | 'done' | 'error'; r.takeOutput(); r.free()

var zuvStatus = ['running', 'done', 'error'];
var zuvFailureKind = [null, 'parse', 'run'];

// Copies bytes into the module's memory; the caller frees the pointer.
function zuvCopyIn(bytes) {
  var p = Module['_malloc'](Math.max(1, bytes.length));
  if (!p) throw new Error('zuv: out of memory');
  HEAPU8.set(bytes, p);
  return p;
}

function ZuvRun(programBytes, inputBytes, options) {
  this.session = Module['_zuv_session_new']();
  if (!this.session) throw new Error('zuv: out of memory');
  if (options && options['tier'] === false) Module['_zuv_set_tier'](this.session, 0);
  var text = zuvCopyIn(programBytes);
  var input = zuvCopyIn(inputBytes || new Uint8Array(0));
  try {
    var mode = (options && options['debug'] ? 1 : 0) | (options && options['debug'] && options['count'] ? 2 : 0);
    this.status = zuvStatus[Module['_zuv_load'](this.session, text, programBytes.length, input,
                                                  (inputBytes || []).length, mode)];
  } finally {
    Module['_free'](text);
    Module['_free'](input);
  }
}

// Runs up to maxLines more lines (0, absent or Infinity: until the run is over). A budget
// that is no count of lines (negative, NaN, not a number) is a RangeError.
ZuvRun.prototype['continue'] = function (maxLines) {
  if (maxLines === undefined) maxLines = 0;
  if (typeof maxLines !== 'number' || !(maxLines >= 0)) {
    throw new RangeError('zuv: maxLines must be a number of lines, 0 or more: ' + maxLines);
  }
  this.status = zuvStatus[Module['_zuv_continue'](this.session, maxLines)];
  return this.status;
};

// The output bytes written since the last call.
ZuvRun.prototype['takeOutput'] = function () {
  var s = this.session;
  var p = Module['_zuv_output'](s);
  var bytes = HEAPU8.slice(p, p + Module['_zuv_output_size'](s));
  Module['_zuv_output_clear'](s);
  return bytes;
};

// The output byte being built, while the run goes on: { count, bits } with the first bit of
// the count bits highest.
ZuvRun.prototype['pendingBits'] = function () {
  var v = Module['_zuv_pending_bits'](this.session);
  return { 'count': v >> 8, 'bits': v & 255 };
};

ZuvRun.prototype['linesExecuted'] = function () {
  return Module['_zuv_lines_executed'](this.session);
};

// Lines that ran in the WebAssembly generated for the program, not in the interpreter.
ZuvRun.prototype['tierLines'] = function () {
  return Module['_zuv_tier_lines'](this.session);
};

ZuvRun.prototype['bytesRead'] = function () {
  return Module['_zuv_bytes_read'](this.session);
};

// After status 'error': { message, kind, line, column, offset }. kind 'parse' locates the
// failure at line and column of the source (offset: bytes up to just past it); kind 'run' at
// the source line of the failing zuv line's header.
ZuvRun.prototype['failure'] = function () {
  var s = this.session;
  if (this.status !== 'error') return null;
  var p = Module['_zuv_message'](s);
  return {
    'message': new TextDecoder().decode(HEAPU8.subarray(p, p + Module['_zuv_message_size'](s))),
    'kind': zuvFailureKind[Module['_zuv_failure_kind'](s)],
    'line': Module['_zuv_failure_line'](s),
    'column': Module['_zuv_failure_column'](s),
    'offset': Module['_zuv_failure_offset'](s),
  };
};

// ---- Debugging a run: breakpoints, the state between slices, the line counts, going back ----

// Reads a JSON text that the module left in its answer buffer.
function zuvAnswer(size) {
  var p = Module['_zuv_answer']();
  return JSON.parse(new TextDecoder().decode(HEAPU8.subarray(p, p + size)));
}

// The breakpoints: line numbers in decimal (strings, since line numbers go past 2^53).
ZuvRun.prototype['setBreakpoints'] = function (lines) {
  var bytes = new TextEncoder().encode((lines || []).join(' '));
  var text = zuvCopyIn(bytes);
  try {
    Module['_zuv_set_breakpoints'](this.session, text, bytes.length);
  } finally {
    Module['_free'](text);
  }
};

// Whether the last continue stopped before a line with a breakpoint.
ZuvRun.prototype['atBreakpoint'] = function () {
  return Module['_zuv_at_breakpoint'](this.session) !== 0;
};

// The state between slices: { line, jump, bytesRead, variables: [{ variable, kind, value }] }
// with line numbers, variable numbers and addresses in decimal; line is null once the run is
// over. The variables are the ones the program names, in increasing order.
ZuvRun.prototype['state'] = function () {
  return zuvAnswer(Module['_zuv_state'](this.session));
};

// How often each line ran: { line (decimal): count }.
ZuvRun.prototype['lineCounts'] = function () {
  return zuvAnswer(Module['_zuv_line_counts'](this.session));
};

// Going back, also after the run ended or failed: whether a line has run that can be taken
// back; stepBack(n) takes back n lines (fewer at the start); reverseContinue() goes back to the
// last breakpoint passed, or to the start, and says whether it stopped at a breakpoint. Either
// leaves the run 'running'.
ZuvRun.prototype['canStepBack'] = function () {
  return Module['_zuv_can_step_back'](this.session) !== 0;
};
ZuvRun.prototype['stepBack'] = function (n) {
  this.status = zuvStatus[Module['_zuv_step_back'](this.session, n || 1)];
  return this.status;
};
ZuvRun.prototype['reverseContinue'] = function () {
  var hit = Module['_zuv_reverse_continue'](this.session) !== 0;
  this.status = zuvStatus[Module['_zuv_status'](this.session)];
  return hit;
};

// ---- Time, history and origins (a run started with { debug: true }) ----
// Moments are lines executed; subjects are a variable's number as a decimal string ('5') or
// 'jump' for the jump register. See zuv.d.ts for the shapes of writes and origins.

// Passes a subject's bytes to fn(pointer, length) and frees them after.
function zuvWithSubject(subject, fn) {
  var bytes = new TextEncoder().encode(String(subject));
  var p = zuvCopyIn(bytes);
  try {
    return fn(p, bytes.length);
  } finally {
    Module['_free'](p);
  }
}

// A moment, or -1 for the module's own choice (now, or an end of the known past).
function zuvMoment(t) {
  return typeof t === 'number' && t >= 0 ? t : -1;
}

ZuvRun.prototype['time'] = function () {
  return Module['_zuv_lines_executed'](this.session);
};
ZuvRun.prototype['historyStart'] = function () {
  return Module['_zuv_history_start'](this.session);
};
ZuvRun.prototype['frontier'] = function () {
  return Module['_zuv_frontier'](this.session);
};

// Puts the run at moment t, back or forward; a t that is no moment is a RangeError.
ZuvRun.prototype['gotoTime'] = function (t) {
  if (typeof t !== 'number' || !(t >= 0) || !isFinite(t)) {
    throw new RangeError('zuv: a moment is a number of lines, 0 or more: ' + t);
  }
  this.status = zuvStatus[Module['_zuv_goto_time'](this.session, t)];
  return this.status;
};

ZuvRun.prototype['previousWrite'] = function (subject, before) {
  var s = this.session;
  return zuvAnswer(zuvWithSubject(subject, function (p, n) {
    return Module['_zuv_previous_write'](s, p, n, zuvMoment(before));
  }));
};
ZuvRun.prototype['nextWrite'] = function (subject, from) {
  var s = this.session;
  return zuvAnswer(zuvWithSubject(subject, function (p, n) {
    return Module['_zuv_next_write'](s, p, n, zuvMoment(from));
  }));
};

// A listing of a subject's writes in [from, to), oldest first, found in pieces by next().
function ZuvListing(run, number) {
  this.run = run;
  this.number = number;
  this['done'] = number === 0;
  this['full'] = false;
  this['scannedTo'] = 0;
  this['count'] = 0;
}
// The writes found by running about maxLines more lines of the past again (2^20 if not given;
// 0: all that are left).
ZuvListing.prototype['next'] = function (maxLines) {
  if (this['done']) return [];
  if (maxLines === undefined) maxLines = 1 << 20;
  var a = zuvAnswer(Module['_zuv_history_next'](this.run.session, this.number, maxLines));
  this['done'] = a['done'];
  this['full'] = a['full'];
  this['scannedTo'] = a['scannedTo'];
  this['count'] = a['count'];
  return a['writes'];
};
ZuvListing.prototype['free'] = function () {
  this['done'] = true;
};

ZuvRun.prototype['history'] = function (subject, from, to, most) {
  var s = this.session;
  var number = zuvWithSubject(subject, function (p, n) {
    return Module['_zuv_history_begin'](s, p, n, zuvMoment(from), zuvMoment(to), most === undefined ? 10000 : most);
  });
  return new ZuvListing(this, number);
};

// Why the subject holds its value at options.at (default now): { complete, steps }. A moment
// outside the known past is a RangeError.
ZuvRun.prototype['origin'] = function (subject, options) {
  var s = this.session;
  var o = options || {};
  var a = zuvAnswer(zuvWithSubject(subject, function (p, n) {
    return Module['_zuv_origin'](s, p, n, zuvMoment(o['at']), o['depth'] === undefined ? 8 : o['depth'],
                                 o['most'] === undefined ? 256 : o['most']);
  }));
  if (a['refused'] !== undefined) throw new RangeError('zuv: ' + a['refused']);
  return a;
};

// What the language knows of a program's text, for the editor: its lines (number, where in the
// text, the statement in the compact form, the targets), its numerals with their values, and
// the variables it names; offsets in bytes of the UTF-8 text. See zuv_module.cc.
Module['analyze'] = function (programBytes) {
  var text = zuvCopyIn(programBytes);
  try {
    return zuvAnswer(Module['_zuv_analyze'](text, programBytes.length));
  } finally {
    Module['_free'](text);
  }
};

ZuvRun.prototype['free'] = function () {
  if (this.session) Module['_zuv_session_free'](this.session);
  this.session = 0;
};

// options.debug: a run for a debugger, which can go back (stepBack, reverseContinue);
// options.count with it: it also counts how often each line runs (lineCounts).
Module['start'] = function (programBytes, inputBytes, options) {
  return new ZuvRun(programBytes, inputBytes, options);
};

// One run in one call. status 'limit': maxLines lines ran and the program had not ended.
// The run goes in slices even here: the engine replaces a running call's code with its
// optimised form only for the next call, so one long call would run slowly to its end.
Module['run'] = function (programBytes, inputBytes, maxLines, options) {
  var slice = 1 << 20;
  var r = new ZuvRun(programBytes, inputBytes, options);
  try {
    var status = r.status;
    while (status === 'running') {
      var left = maxLines ? maxLines - r['linesExecuted']() : slice;
      if (left <= 0) break;
      status = r['continue'](Math.min(left, slice));
    }
    var failure = r['failure']();
    return {
      'status': status === 'running' ? 'limit' : status,
      'output': r['takeOutput'](),
      'error': failure ? failure['message'] : null,
      'failure': failure,
      'linesExecuted': r['linesExecuted'](),
      'bytesRead': r['bytesRead'](),
      'tierLines': r['tierLines'](),
    };
  } finally {
    r['free']();
  }
};

// Compiles a Nib source with zuvc's compiler: { ok, program, map, report, diagnostics:
// [{ severity, line, column, file, message }] }; program (zuv text) and map (the source map,
// docs/zuvc.md) when ok.
Module['compileNib'] = function (source) {
  var bytes = new TextEncoder().encode(source);
  var text = zuvCopyIn(bytes);
  try {
    var size = Module['_zuv_compile_nib'](text, bytes.length);
    var p = Module['_zuv_nib_answer']();
    return JSON.parse(new TextDecoder().decode(HEAPU8.subarray(p, p + size)));
  } finally {
    Module['_free'](text);
  }
};
