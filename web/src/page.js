// The playground page: an editor for the program, the input, Run and Stop, the output as text
// and as hex, the run's errors located in the editor, the examples, and shared links; and a
// debugger: breakpoints in the editor's gutter, Step, Continue, Pause, Step back and Reverse
// continue, the state of a paused run, a heat map of the lines run, and an animated run at a
// chosen speed. Program, input and output only ever reach the page as text (textContent, the
// editor's document), never as markup.
import { EditorState, StateEffect, StateField } from '@codemirror/state';
import {
  EditorView, Decoration, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter, drawSelection,
} from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import examples from 'zuv:examples';
import { zuv } from './language.js';
import { encodeShare, decodeShare } from './share.js';
import {
  debuggerView, goToLine, lineAtRow, placedAnalysis, setAnalysis, setRunView, showCurrentLine,
} from './debugger-view.js';

const $ = (id) => document.getElementById(id);

// ---- The editor and the error marks in it ----

const setMarks = StateEffect.define();
const marks = StateField.define({
  create: () => Decoration.none,
  update(value, tr) {
    if (tr.docChanged) value = Decoration.none; // a mark stands for the text that was run
    for (const e of tr.effects) if (e.is(setMarks)) value = e.value;
    return value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// The editor lives in a shadow root, where CodeMirror's styles go into a constructed style
// sheet: the page's Content-Security-Policy refuses inline style elements.
const shadow = $('program').attachShadow({ mode: 'open' });
const sheet = document.createElement('link');
sheet.rel = 'stylesheet';
sheet.href = 'editor.css';
const host = document.createElement('div');
host.className = 'editor';
shadow.append(sheet, host);

const editor = new EditorView({
  root: shadow,
  parent: host,
  state: EditorState.create({
    doc: '',
    extensions: [
      lineNumbers(), highlightActiveLineGutter(), highlightActiveLine(), drawSelection(), history(),
      keymap.of([...defaultKeymap, ...historyKeymap]), zuv(), marks, EditorView.lineWrapping,
      EditorView.contentAttributes.of({ 'aria-label': 'Program' }),
      debuggerView({ onToggleBreakpoint: (row) => toggleBreakpointAtRow(row) }),
      EditorView.updateListener.of((u) => u.docChanged && analyzeSoon()),
    ],
  }),
});

function setProgram(text) {
  editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: String(text) } });
}
// For scripts and tests: the program is then no longer the example the menu names.
window.zuvSetProgram = (text) => {
  setProgram(text);
  $('examples').value = '';
};

// Marks a failure: the editor line of a run-time failure's zuv line, or the line and the
// character where a parse failed (offset: the bytes of the program up to just past it).
function markFailure(failure, programBytes) {
  const doc = editor.state.doc;
  if (!failure || failure.line < 1 || failure.line > doc.lines) return;
  const line = doc.line(failure.line);
  const ranges = [Decoration.line({ class: 'cm-zuv-error-line' }).range(line.from)];
  let at = line.from;
  if (failure.kind === 'parse') {
    const end = new TextDecoder().decode(programBytes.subarray(0, failure.offset)).length;
    const from = Math.max(line.from, Math.min(end, doc.length) - 1);
    const to = Math.min(Math.max(from + 1, end), doc.length);
    if (to > from && doc.sliceString(from, to) !== '\n') {
      ranges.push(Decoration.mark({ class: 'cm-zuv-error-char' }).range(from, to));
    }
    at = from;
  }
  editor.dispatch({ effects: [setMarks.of(Decoration.set(ranges, true)), EditorView.scrollIntoView(at, { y: 'center' })] });
}

function clearMarks() {
  editor.dispatch({ effects: setMarks.of(Decoration.none) });
}

// ---- Input ----

// The input's bytes, or throws with a message when hex input is not hex.
function inputBytes() {
  const text = $('input').value;
  if ($('input-format').value === 'text') return new TextEncoder().encode(text);
  const digits = text.replace(/\s+/g, '');
  if (!/^([0-9a-fA-F]{2})*$/.test(digits)) throw new Error('input: hex input needs pairs of hex digits');
  const bytes = new Uint8Array(digits.length / 2);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(digits.substr(i * 2, 2), 16);
  return bytes;
}

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(' ');

// Switching the format rewrites the input in the other form, when it can be read.
let inputFormat = 'text';
$('input-format').addEventListener('change', () => {
  const to = $('input-format').value;
  $('input-format').value = inputFormat;
  try {
    const bytes = inputBytes();
    $('input').value = to === 'hex' ? hex(bytes) : new TextDecoder().decode(bytes);
  } catch {
    // left as it is: not hex
  }
  $('input-format').value = inputFormat = to;
});

// ---- Output ----

// A program may print forever: the views keep the first shownLimit and the last tailLimit bytes
// and say how many between them are hidden. The tail is drawn again a few times a second, so it
// is kept short enough to lay out quickly.
const shownLimit = 1 << 16;
const tailLimit = 1 << 12;
let output = null;

function resetOutput() {
  $('output').textContent = '';
  $('output-hex').textContent = '';
  $('output-bits').textContent = '';
  output = {
    bytes: 0, decoder: new TextDecoder(), hexLine: 0, head: [new Text(), new Text()], gap: [new Text(), new Text()],
    tail: [new Text(), new Text()], last: new Uint8Array(0),
  };
  $('output').append(output.head[0], output.gap[0], output.tail[0]);
  $('output-hex').append(output.head[1], output.gap[1], output.tail[1]);
}

function hexText(bytes, column) {
  let text = '';
  for (const b of bytes) {
    text += (column === 0 ? '' : ' ') + b.toString(16).padStart(2, '0');
    if (++column === 8) {
      text += '\n';
      column = 0;
    }
  }
  return [text, column];
}

function addOutput(bytes) {
  const room = Math.max(0, shownLimit - output.bytes);
  const shown = bytes.subarray(0, room);
  if (shown.length) {
    output.head[0].appendData(output.decoder.decode(shown, { stream: true }));
    const [text, column] = hexText(shown, output.hexLine);
    output.head[1].appendData(text);
    output.hexLine = column;
  }
  output.bytes += bytes.length;
  if (bytes.length > shown.length) {
    // Past the head: the last tailLimit bytes, drawn at most a few times a second.
    const rest = bytes.subarray(shown.length);
    const last = new Uint8Array(Math.min(tailLimit, output.last.length + rest.length));
    const keep = last.length - Math.min(rest.length, last.length);
    last.set(output.last.subarray(output.last.length - keep), 0);
    last.set(rest.subarray(rest.length - (last.length - keep)), keep);
    output.last = last;
    if (!output.drawPending) {
      output.drawPending = true;
      setTimeout(() => drawTail(output), 250);
    }
  }
}

function drawTail(o) {
  o.drawPending = false;
  const hidden = o.bytes - shownLimit - o.last.length;
  const gap = hidden > 0 ? `\n… ${count(hidden)} bytes hidden …\n` : '';
  o.gap[0].data = gap;
  o.gap[1].data = (o.hexLine === 0 ? '' : '\n') + gap;
  o.tail[0].data = new TextDecoder().decode(o.last);
  o.tail[1].data = hexText(o.last, 0)[0];
}

function endOutput() {
  if (output.bytes <= shownLimit) output.head[0].appendData(output.decoder.decode());
  else drawTail(output);
}

function showPending(pending) {
  let bits = '';
  for (let i = pending.count - 1; i >= 0; --i) bits += (pending.bits >> i) & 1;
  $('output-bits').textContent = bits;
}

// ---- The analysis of the program's text (for the editor and the breakpoints) ----

const worker = new Worker('worker.js');
let analysisSeq = 0;
let analysisTimer = null;

// Only the answer to the latest request counts: the text may have changed since an earlier one.
function analyzeNow() {
  clearTimeout(analysisTimer);
  worker.postMessage({
    type: 'analyze', seq: ++analysisSeq, program: new TextEncoder().encode(editor.state.doc.toString()),
  });
}
function analyzeSoon() {
  ++analysisSeq;
  clearTimeout(analysisTimer);
  analysisTimer = setTimeout(analyzeNow, 250);
}

// ---- Breakpoints, by line number in decimal ----

const breakpoints = new Set();

function breakpointsChanged() {
  worker.postMessage({ type: 'breakpoints', lines: [...breakpoints] });
  editor.dispatch({ effects: setRunView.of({ breakpoints: new Set(breakpoints) }) });
}

function toggleBreakpoint(number) {
  number = String(number);
  if (breakpoints.has(number)) breakpoints.delete(number);
  else breakpoints.add(number);
  breakpointsChanged();
}

function toggleBreakpointAtRow(row) {
  const line = lineAtRow(editor.state, row);
  if (line) toggleBreakpoint(line.number);
}

window.zuvToggleBreakpoint = (line) => toggleBreakpoint(BigInt(line).toString());

// ---- Runs ----

let runId = 0;
let running = null; // { id, programBytes, paused, moving }
let lastCounts = {};

const count = (n) => Math.round(n).toLocaleString('en-US');
const rate = (lines, seconds) => (seconds > 0 ? `${count(lines / seconds)} lines/s` : '');

function setStatus(text) {
  $('status').textContent = text;
}

// Which buttons a state allows: no run, a run that moves, a paused run.
function setControls() {
  const moving = running && running.moving;
  const paused = running && !running.moving;
  $('run').disabled = !!moving;
  $('step').disabled = !!moving;
  $('continue').disabled = !!moving;
  $('pause').disabled = !moving;
  $('stop').disabled = !running;
  $('step-back').disabled = !(paused && running.canStepBack);
  $('reverse-continue').disabled = !(paused && running.canStepBack);
}

function programBytesNow() {
  return new TextEncoder().encode(editor.state.doc.toString());
}

function start(paused) {
  if (running && running.moving) return;
  clearMarks();
  resetOutput();
  showState(null);
  showCounts({});
  $('error').textContent = '';
  let input;
  try {
    input = inputBytes();
  } catch (err) {
    $('error').textContent = err.message;
    setStatus('error: the input is not valid');
    return;
  }
  const programBytes = programBytesNow();
  running = { id: ++runId, programBytes, moving: !paused, canStepBack: false };
  setControls();
  setStatus(paused ? 'starting' : 'running');
  worker.postMessage({
    type: 'run', id: running.id, program: programBytes, input, count: $('heat-map').checked, paused,
  });
}

function command(type) {
  if (!running || running.moving) return;
  running.moving = true;
  setControls();
  setStatus(type === 'continue' ? 'running' : `${type.replace('-', ' ')}…`);
  worker.postMessage({ type, id: running.id });
}

const run = () => start(false);
const step = () => (running ? command('step') : start(true));
const resume = () => (running ? command('continue') : start(false));
const pause = () => running && running.moving && worker.postMessage({ type: 'pause', id: running.id });
const stepBack = () => running && running.canStepBack && command('step-back');
const reverseContinue = () => running && running.canStepBack && command('reverse-continue');

function stop() {
  if (running) worker.postMessage({ type: 'stop', id: running.id });
}

// ---- The state of a paused run ----

function showState(state) {
  const table = $('state');
  table.textContent = '';
  $('current-line').textContent = state && state.line !== null ? state.line : '';
  $('jump-register').textContent = state ? String(state.jump) : '';
  $('input-position').textContent = state ? `${count(state.bytesRead)} bytes read` : '';
  editor.dispatch({ effects: setRunView.of({ current: state ? state.line : null }) });
  if (!state) return;
  showCurrentLine(editor);
  const values = new Map(state.variables.map((v) => [v.variable, v]));
  for (const v of state.variables) {
    const row = document.createElement('tr');
    row.dataset.variable = v.variable;
    row.dataset.kind = v.kind;
    row.dataset.value = v.value;
    const name = document.createElement('td');
    name.textContent = `v${v.variable}`;
    const kind = document.createElement('td');
    kind.textContent = v.kind;
    const value = document.createElement('td');
    if (v.kind === 'address') {
      // A pointer: where it points, and what is there; a click shows that variable's row.
      const link = document.createElement('button');
      link.type = 'button';
      link.className = 'pointer';
      link.textContent = `&v${v.value}`;
      link.addEventListener('click', () => showVariable(v.value));
      const target = values.get(v.value);
      value.append(link, ` (${target ? (target.kind === 'address' ? `&v${target.value}` : target.value || target.kind) :
        'not named'})`);
    } else {
      value.textContent = v.kind === 'bit' ? v.value : '';
    }
    row.append(name, kind, value);
    table.append(row);
  }
}

function showVariable(number) {
  const row = $('state').querySelector(`tr[data-variable="${CSS.escape(number)}"]`);
  if (!row) return;
  for (const r of $('state').querySelectorAll('tr.target')) r.classList.remove('target');
  row.classList.add('target');
  row.scrollIntoView({ block: 'nearest' });
}

// ---- The heat map ----

function showCounts(counts) {
  lastCounts = counts || {};
  const map = new Map(Object.entries(lastCounts));
  editor.dispatch({ effects: setRunView.of({ counts: map }) });
  const hottest = [...map].sort((a, b) => b[1] - a[1]).slice(0, 10);
  const list = $('hot-lines');
  list.textContent = '';
  for (const [line, c] of hottest) {
    const item = document.createElement('li');
    item.dataset.line = line;
    const link = document.createElement('button');
    link.type = 'button';
    link.textContent = `line ${line}`;
    link.addEventListener('click', () => goToLine(editor, line));
    item.append(link, `: ${count(c)} ${c === 1 ? 'run' : 'runs'}`);
    list.append(item);
  }
}
window.zuvLineCounts = () => ({ ...lastCounts });

// ---- What the worker reports ----

worker.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'analysis') {
    if (m.seq === analysisSeq) editor.dispatch({ effects: setAnalysis.of(m.analysis) });
    return;
  }
  if (!running || m.id !== running.id) return;
  addOutput(m.output);
  if (m.type === 'progress') {
    showPending(m.pending);
    if (m.state) showState(m.state);
    setStatus(`running: ${count(m.lines)} lines, ${rate(m.lines, m.seconds)}`);
    return;
  }
  if (m.type === 'paused') {
    running.moving = false;
    running.canStepBack = m.canStepBack;
    setControls();
    showPending(m.pending);
    showState(m.state);
    showCounts(m.counts);
    const where = m.reason === 'breakpoint' ? 'at a breakpoint, ' : '';
    setStatus(`paused: ${where}before line ${m.state.line} after ${count(m.lines)} lines`);
    return;
  }
  const { programBytes } = running;
  running = null;
  setControls();
  endOutput();
  $('output-bits').textContent = '';
  showState(null);
  showCounts(m.counts);
  const summary = `${count(m.lines)} lines in ${m.seconds.toFixed(2)} s, ${rate(m.lines, m.seconds)}`;
  if (m.status === 'error') {
    $('error').textContent = m.failure.message;
    markFailure(m.failure, programBytes);
    setStatus(m.failure.kind === 'parse' ? 'error: the program does not parse' : `error after ${summary}`);
  } else {
    setStatus(`${m.status}: ${summary}`);
  }
};

worker.onerror = (e) => {
  running = null;
  setControls();
  $('error').textContent = `the runner failed: ${e.message || 'it could not be loaded'}`;
  setStatus('error: the runner failed');
};

$('run').addEventListener('click', run);
$('stop').addEventListener('click', stop);
$('step').addEventListener('click', step);
$('continue').addEventListener('click', resume);
$('pause').addEventListener('click', pause);
$('step-back').addEventListener('click', stepBack);
$('reverse-continue').addEventListener('click', reverseContinue);
$('speed').addEventListener('change', () => {
  worker.postMessage({ type: 'speed', linesPerSecond: Number($('speed').value) });
});

// Keys: Ctrl+Enter runs (in the editor and anywhere on the page); the debugger's keys are
// those of browsers' own debuggers, and are shown on the buttons.
const keys = {
  F8: () => (running && running.moving ? pause() : resume()),
  F10: step,
  'Shift+F8': reverseContinue,
  'Shift+F10': stepBack,
};
document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    run();
    return;
  }
  const action = keys[(e.shiftKey ? 'Shift+' : '') + e.key];
  if (action) {
    e.preventDefault();
    action();
  }
});

// ---- Examples ----

for (const { name } of examples) {
  const option = document.createElement('option');
  option.value = option.textContent = name;
  $('examples').append(option);
}
$('examples').addEventListener('change', () => {
  const example = examples.find((x) => x.name === $('examples').value);
  if (example) setProgram(example.text);
});

// ---- Shared links ----

$('share').addEventListener('click', async () => {
  const hash = await encodeShare({
    program: editor.state.doc.toString(),
    input: $('input').value,
    format: $('input-format').value,
    breakpoints: [...breakpoints],
  });
  window.history.replaceState(null, '', hash);
  $('share-link').value = location.href;
  $('share-link').select();
  navigator.clipboard?.writeText(location.href).catch(() => {});
});

async function openShared() {
  const shared = await decodeShare(location.hash);
  if (!shared) return false;
  setProgram(shared.program);
  $('examples').value = '';
  $('input').value = shared.input;
  $('input-format').value = inputFormat = shared.format;
  breakpoints.clear();
  for (const line of shared.breakpoints) breakpoints.add(line);
  breakpointsChanged();
  return true;
}
window.addEventListener('hashchange', openShared);

openShared().then((opened) => {
  if (!opened && examples.length) {
    setProgram(examples[0].text);
    $('examples').value = examples[0].name;
  }
  analyzeNow();
  setControls();
  document.body.dataset.ready = 'true';
});
