// The playground page: an editor for the program, the input, Run and Stop, the output as text
// and as hex, the run's errors located in the editor, the examples, shared links and
// downloads; and a debugger: breakpoints in the editor's gutter, Step, Continue, Pause, Step
// back and Reverse continue (also from the end of a run), the state of a paused run, a timeline
// of the run, the history of a chosen variable and where its value came from, a heat map of the
// lines run, and an animated run at a chosen speed. Program, input and output only ever
// reach the page as text (textContent, the editor's document), never as markup. What a run
// does is also said in words in a live region, for screen readers. In the Nib language, the
// editor holds a Nib source: Run compiles it in the worker (the module's compileNib), shows the
// zuv program made of it below the editor, and runs that program.
import examples from 'zuv:examples';
import { encodeShare, decodeShare } from './share.js';
import { goToLine, lineAtCursor, lineAtRow, setAnalysis, setRunView, showCurrentLine } from './debugger-view.js';
import { clearMarks, createEditor, markCurrentRow, markFailure, setKeymap, setProgramText } from './editor.js';
import { OutputView } from './output.js';
import { changesInWords, showState as drawState, showVariable } from './state-view.js';
import { startOffline } from './offline.js';
import { HistoryView, subjectName } from './history-view.js';

const $ = (id) => document.getElementById(id);

let language = 'zuv'; // of the editor's text: 'zuv', or 'nib' (compiled to zuv before a run)

// ---- The editor ----

const editor = createEditor($('program'), {
  onChange: () => {
    analyzeSoon();
    programEdited();
  },
  onToggleBreakpoint: (row) => toggleBreakpointAtRow(row),
});

// Which program the editor holds, for its breakpoints: an example's name, 'link' for a shared
// link's, or 'own'.
let programKey = 'own';

function setProgram(text, key) {
  switchBreakpoints(key);
  setProgramText(editor, text);
}
// For scripts and tests: the program is then no longer the example the menu names.
window.zuvSetProgram = (text) => {
  setProgram(text, 'own');
  $('examples').value = '';
  showAbout();
};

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

const output = new OutputView($('output'), $('output-hex'));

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
// The body's data-analysis says whether the editor shows the analysis of its text ('current')
// or one moved through edits since ('stale').
function analyzeNow() {
  clearTimeout(analysisTimer);
  if (language === 'nib') return;
  worker.postMessage({
    type: 'analyze', seq: ++analysisSeq, program: new TextEncoder().encode(editor.state.doc.toString()),
  });
}
function analyzeSoon() {
  if (language === 'nib') return;
  ++analysisSeq;
  document.body.dataset.analysis = 'stale';
  clearTimeout(analysisTimer);
  analysisTimer = setTimeout(analyzeNow, 250);
}

// ---- The language of the editor's text: zuv, or Nib compiled to zuv ----

let nibSeq = 0;
let nibWaiting = null; // { seq, then }: the compilation a Run waits for
// The map of the program made of the source: zuv line (decimal) -> source line, and the zuv
// lines where a statement's code is entered, where a step of the source stops.
let nibMap = { sourceLine: new Map(), entries: [] };

function readMap(text) {
  const sourceLine = new Map();
  const entries = [];
  for (const record of text.split('\n')) {
    const [kind, zuv, file, line, , , start] = record.split('\t');
    if (kind !== 'line' || file !== '0') continue;
    sourceLine.set(zuv, Number(line));
    if (start === '1') entries.push(zuv);
  }
  return { sourceLine, entries };
}

// The editor's analysis reads zuv: a Nib source has none, and its line numbers are the
// generated program's.
function setLanguage(to) {
  to = to === 'nib' ? 'nib' : 'zuv';
  $('language').value = to;
  if (to === language) return;
  language = to;
  document.body.dataset.language = to;
  $('generated-section').hidden = to !== 'nib';
  $('program-heading').firstChild.textContent = to === 'nib' ? 'Nib source ' : 'Program ';
  showGenerated(null);
  if (to === 'nib') {
    ++analysisSeq;
    editor.dispatch({ effects: setAnalysis.of(null) });
    document.body.dataset.analysis = 'current';
  } else {
    analyzeNow();
  }
}
$('language').addEventListener('change', () => setLanguage($('language').value));

// compileNib's answer: the program, or null before a compilation.
function showGenerated(result) {
  if (!result || !result.ok) {
    $('generated').textContent = '';
    $('generated-about').textContent = result ? 'The source does not compile: see the errors.' :
      'Run compiles the source and runs the program it makes.';
    return;
  }
  const lines = (result.program.match(/\n/g) || []).length;
  $('generated-about').textContent = `${count(lines)} zuv lines, ${count(result.program.length)} bytes.`;
  $('generated').textContent = result.program;
}

// Compiles the editor's Nib source, then calls then(programBytes); errors show as the
// compiler reports them, the first one's line marked in the editor.
function compileNib(then) {
  nibWaiting = { seq: ++nibSeq, then };
  setStatus('compiling');
  worker.postMessage({ type: 'compile-nib', seq: nibSeq, source: editor.state.doc.toString() });
}

function compiled(m) {
  if (!nibWaiting || m.seq !== nibWaiting.seq) return;
  const { then } = nibWaiting;
  nibWaiting = null;
  const r = m.result;
  showGenerated(r);
  if (r.ok) {
    nibMap = readMap(r.map);
    then(new TextEncoder().encode(r.program));
    return;
  }
  clearMarks(editor);
  $('error').textContent = r.report;
  const first = r.diagnostics.find((d) => d.severity === 'error');
  if (first) markFailure(editor, { kind: 'nib', line: first.line });
  const errors = r.diagnostics.filter((d) => d.severity === 'error').length;
  setStatus(`error: the Nib source does not compile (${errors} ${errors === 1 ? 'error' : 'errors'})`);
  announce(`Error: ${first ? `line ${first.line}: ${first.message}` : r.report}`);
}

// ---- Breakpoints, by line number in decimal, kept for each program ----

let breakpoints = new Set();
const breakpointsOf = new Map(); // programKey -> Set

function breakpointsChanged() {
  worker.postMessage({ type: 'breakpoints', lines: [...breakpoints] });
  editor.dispatch({ effects: setRunView.of({ breakpoints: new Set(breakpoints) }) });
}

// Another program in the editor: its own breakpoints come back, the others' stay with them.
function switchBreakpoints(key) {
  if (key === programKey) return;
  if (chosen !== null) choose(chosen); // another program: no variable of this one is chosen
  breakpointsOf.set(programKey, breakpoints);
  programKey = key;
  breakpoints = breakpointsOf.get(key) || new Set();
  breakpointsChanged();
}

function toggleBreakpoint(number) {
  number = String(number);
  if (breakpoints.has(number)) breakpoints.delete(number);
  else breakpoints.add(number);
  breakpointsChanged();
  announce(`${breakpoints.has(number) ? 'Breakpoint set' : 'Breakpoint cleared'} on line ${number}.`);
}

function toggleBreakpointAtRow(row) {
  const line = lineAtRow(editor.state, row);
  if (line) toggleBreakpoint(line.number);
}

function toggleBreakpointAtCursor() {
  const line = lineAtCursor(editor.state);
  if (line) toggleBreakpoint(line.number);
}

window.zuvToggleBreakpoint = (line) => toggleBreakpoint(BigInt(line).toString());

// ---- Runs ----

let runId = 0;
// { id, programBytes, moving, ended, canStepBack, state, lines, furthest, moment }: ended: the
// run is over but stays, to be taken back; lines: where it stands, furthest: the most lines it
// has run (the timeline's end); moment: a time to go to once it has started (a link's).
let running = null;
let lastCounts = {};

const count = (n) => Math.round(n).toLocaleString('en-US');
const rate = (lines, seconds) => (seconds > 0 ? `${count(lines / seconds)} lines/s` : '');

function setStatus(text) {
  $('status').textContent = text;
}

// The live region: what a run did, in words.
function announce(text) {
  $('announce').textContent = text;
}

// Which buttons a state allows: no run (or one that ended), a run that moves, a paused run.
function setControls() {
  const moving = running && running.moving;
  const paused = running && !running.moving && !running.ended;
  const back = running && !running.moving && running.canStepBack;
  $('run').disabled = !!moving;
  $('step').disabled = !!moving;
  $('continue').disabled = !!moving;
  $('pause').disabled = !moving;
  $('stop').disabled = !(moving || paused);
  $('step-back').disabled = !back;
  $('reverse-continue').disabled = !back;
  const still = running && !running.moving;
  // A move along the timeline leaves the slider where the hand is.
  $('timeline').disabled = !(still || (running && running.going));
  $('copy-moment').disabled = !still;
  $('previous-write').disabled = !(still && chosen !== null);
  $('next-write').disabled = !(still && chosen !== null);
}

function programBytesNow() {
  return new TextEncoder().encode(editor.state.doc.toString());
}

function start(paused) {
  if (running && running.moving) return;
  if (language === 'nib') {
    if (running) worker.postMessage({ type: 'stop', id: running.id });
    running = null;
    setControls();
    $('error').textContent = '';
    compileNib((programBytes) => startWith(paused, programBytes));
    return;
  }
  startWith(paused, programBytesNow());
}

function startWith(paused, programBytes) {
  if (running && running.moving) return;
  if (running) worker.postMessage({ type: 'stop', id: running.id });
  clearMarks(editor);
  output.reset();
  $('download-output').disabled = true;
  showState(null);
  showCounts({});
  $('error').textContent = '';
  let input;
  try {
    input = inputBytes();
  } catch (err) {
    running = null;
    setControls();
    $('error').textContent = err.message;
    setStatus('error: the input is not valid');
    announce(`Error: ${err.message}`);
    return;
  }
  running = {
    id: ++runId, programBytes, moving: !paused, ended: false, canStepBack: false, state: null, lines: 0, furthest: 0,
    moment: null, going: false, toFirstStatement: paused && language === 'nib',
  };
  wantedTime = null;
  historyView.clear(chosen);
  listedFurthest = -1;
  setControls();
  showTime();
  setStatus(paused ? 'starting' : 'running');
  announce(paused ? 'Starting.' : 'Running.');
  worker.postMessage({
    type: 'run', id: running.id, program: programBytes, input, count: $('heat-map').checked, paused,
  });
}

function command(type) {
  if (!running || running.moving) return;
  running.moving = true;
  setControls();
  setStatus(type === 'continue' ? 'running' : `${type.replace('-', ' ')}…`);
  // A Nib source steps by its statements: to the next (or last) line where one is entered.
  const bySource = language === 'nib' && (type === 'step' || type === 'step-back');
  running.sourceStep = bySource;
  if (bySource) worker.postMessage({ type: `${type}-to`, id: running.id, lines: nibMap.entries });
  else worker.postMessage({ type, id: running.id });
}

const forward = (type) => (running && !running.ended ? command(type) : start(type === 'step'));
const run = () => start(false);
const step = () => forward('step');
const resume = () => forward('continue');
const pause = () => running && running.moving && worker.postMessage({ type: 'pause', id: running.id });
const stepBack = () => running && running.canStepBack && command('step-back');
const reverseContinue = () => running && running.canStepBack && command('reverse-continue');

function stop() {
  if (running) worker.postMessage({ type: 'stop', id: running.id });
}

// An edit leaves a paused run (or one kept to be taken back) standing for a text that is gone:
// it ends, and the page says so.
function programEdited() {
  if (!running || running.moving) return;
  const wasPaused = !running.ended;
  worker.postMessage({ type: 'stop', id: running.id });
  running = null;
  setControls();
  showTime();
  showState(null);
  if (wasPaused) {
    setStatus('stopped: the program was edited, so the paused run ended');
    announce('The program was edited, so the paused run ended.');
  }
}

// ---- The timeline: the run at any time it has reached, by lines executed ----

let wantedTime = null; // where the slider asks the run to go, while a move there is under way

function showTime() {
  const slider = $('timeline');
  if (!running) {
    slider.max = '0';
    slider.value = '0';
    $('timeline-time').textContent = 'no run';
    slider.removeAttribute('aria-valuetext');
    return;
  }
  slider.max = String(running.furthest);
  if (wantedTime === null) slider.value = String(running.lines);
  const where = running.state && running.state.line !== null ? `, before line ${running.state.line}` :
    running.ended ? ', at the end' : '';
  const said = `after ${count(running.lines)} of ${count(running.furthest)} lines${where}`;
  $('timeline-time').textContent = said;
  slider.setAttribute('aria-valuetext', said);
}

function goToTime(lines) {
  if (!running) return;
  if (running.moving) {
    if (running.going) wantedTime = lines;
    return;
  }
  wantedTime = null;
  if (lines === running.lines) return;
  running.moving = true;
  running.going = true;
  setControls();
  worker.postMessage({ type: 'goto', id: running.id, lines });
}
$('timeline').addEventListener('input', () => goToTime(Number($('timeline').value)));

// A run that has stopped moving goes on to where the slider was moved meanwhile, if anywhere.
function goOnToWantedTime() {
  if (wantedTime === null || !running || running.moving) return;
  goToTime(wantedTime);
}

$('copy-moment').addEventListener('click', async () => {
  if (!running) return;
  const hash = await shareHash({ moment: String(running.lines) });
  const link = `${location.href.replace(/#.*$/, '')}${hash}`;
  $('share-link').value = link;
  $('share-link').select();
  navigator.clipboard?.writeText(link).catch(() => {});
  announce(`A link to the run after ${count(running.lines)} lines is in the link field.`);
});

// ---- The history and origin of the chosen variable ----

let chosen = null; // a variable's number in decimal, 'jump', or null
let listSeq = 0;
let originSeq = 0;
let listedFurthest = -1; // how far the run had gone when its writes were listed
const historyView = new HistoryView((time) => goToTime(time));
const writesAtOnce = 1000; // a page of the listing: more would take long to lay out

function choose(subject) {
  chosen = chosen === subject ? null : subject;
  $('choose-jump').setAttribute('aria-pressed', String(chosen === 'jump'));
  for (const b of $('state').querySelectorAll('button.choose')) {
    b.setAttribute('aria-pressed', String(b.textContent === `v${chosen}`));
  }
  historyView.clear(chosen);
  listedFurthest = -1;
  setControls();
  askHistory();
}
$('choose-jump').addEventListener('click', () => choose('jump'));

// At a stop: where the value came from at this moment; the writes again only when the run has
// gone further since they were listed, or their listing was cut short.
function askHistory() {
  if (chosen === null || !running || running.moving) return;
  worker.postMessage({ type: 'origin', id: running.id, seq: ++originSeq, subject: chosen });
  if (listedFurthest === running.furthest && historyView.done) {
    historyView.markNow(running.lines);
    return;
  }
  historyView.clear(chosen);
  listedFurthest = running.furthest;
  worker.postMessage({ type: 'history', id: running.id, seq: ++listSeq, subject: chosen, most: writesAtOnce });
}

function goToWrite(direction) {
  if (!running || running.moving || chosen === null) return;
  running.moving = true;
  running.writeAsked = direction;
  setControls();
  setStatus(`going to the ${direction} write of ${subjectName(chosen)}…`);
  worker.postMessage({ type: 'write', id: running.id, subject: chosen, direction });
}
$('previous-write').addEventListener('click', () => goToWrite('previous'));
$('more-writes').addEventListener('click', () => {
  if (chosen === null || !running || running.moving || !historyView.full) return;
  $('more-writes').hidden = true;
  worker.postMessage({
    type: 'history', id: running.id, seq: ++listSeq, subject: chosen, from: historyView.scannedTo, most: writesAtOnce,
  });
});
$('next-write').addEventListener('click', () => goToWrite('next'));

// ---- The state of a run ----

function showState(state) {
  drawState(state, showVariable, choose, chosen);
  editor.dispatch({ effects: setRunView.of({ current: state ? state.line : null }) });
  if (state) showCurrentLine(editor);
  if (language === 'nib') {
    const row = state && state.line !== null ? nibMap.sourceLine.get(state.line) : undefined;
    if (row) markCurrentRow(editor, row);
    else if (!$('error').textContent) clearMarks(editor);
  }
}

// Where a paused run stands in the source, for the status: ' (main.nib line 7)', or ''.
function sourcePlace(state) {
  const row = language === 'nib' && state && state.line !== null ? nibMap.sourceLine.get(state.line) : undefined;
  return row ? ` (main.nib line ${row})` : '';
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

function paused(m) {
  // A Nib source's run that starts paused goes on past the program's set-up to its first
  // statement.
  if (running.toFirstStatement) {
    running.toFirstStatement = false;
    if (!nibMap.entries.includes(m.state.line)) {
      command('step');
      return;
    }
  }
  const before = running.state;
  running.moving = false;
  running.going = false;
  running.ended = false;
  running.canStepBack = m.canStepBack;
  running.state = m.state;
  running.lines = m.lines;
  running.furthest = Math.max(running.furthest, m.lines);
  setControls();
  showTime();
  showPending(m.pending);
  showState(m.state);
  showCounts(m.counts);
  const atBreakpoint = m.reason === 'breakpoint' && !running.sourceStep;
  running.sourceStep = false;
  const where = atBreakpoint ? 'at a breakpoint, ' : '';
  setStatus(`paused: ${where}before line ${m.state.line} after ${count(m.lines)} lines${sourcePlace(m.state)}`);
  let write = '';
  if ('write' in m) {
    write = m.write ? `Line ${m.write.line} writes ${subjectName(chosen)} next. ` :
      `No ${running.writeAsked} write of ${subjectName(chosen)}. `;
  }
  announce(`${write}Paused ${where}before line ${m.state.line}${sourcePlace(m.state)}, after ${count(m.lines)} lines. ` +
    `${changesInWords(before, m.state)}`);
  askHistory();
  if (running.moment !== null) {
    const moment = running.moment;
    running.moment = null;
    goToTime(moment);
  } else {
    goOnToWantedTime();
  }
}

function ended(m) {
  const { programBytes } = running;
  if (m.canStepBack) {
    Object.assign(running, { moving: false, going: false, ended: true, canStepBack: true, state: m.state, lines: m.lines,
      furthest: Math.max(running.furthest, m.lines), moment: null });
  } else {
    running = null;
  }
  setControls();
  showTime();
  output.end();
  $('download-output').disabled = false;
  $('output-bits').textContent = '';
  // The panel keeps the last state, which Step back goes on from.
  showState(m.canStepBack ? m.state : null);
  showCounts(m.counts);
  const summary = `${count(m.lines)} lines in ${m.seconds.toFixed(2)} s, ${rate(m.lines, m.seconds)}`;
  if (m.status === 'error') {
    $('error').textContent = m.failure.message;
    // A Nib source's failure is at a line of the program made of it, not of the editor's text.
    if (language === 'zuv') markFailure(editor, m.failure, programBytes);
    setStatus(m.failure.kind === 'parse' ? 'error: the program does not parse' : `error after ${summary}`);
    announce(`Error: ${m.failure.message}`);
  } else {
    setStatus(`${m.status}: ${summary}`);
    announce(`${m.status === 'done' ? 'Done' : 'Stopped'} after ${count(m.lines)} lines.`);
  }
  askHistory();
  goOnToWantedTime();
}

worker.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'nib') {
    compiled(m);
    return;
  }
  if (m.type === 'analysis') {
    if (m.seq !== analysisSeq) return;
    editor.dispatch({ effects: setAnalysis.of(m.analysis) });
    document.body.dataset.analysis = 'current';
    // A run that paused before the editor knew where its lines are: its line shows now.
    if (running && !running.moving && running.state) showCurrentLine(editor);
    return;
  }
  if (!running || m.id !== running.id) return;
  if (m.type === 'history') {
    if (m.seq === listSeq && m.subject === chosen) {
      historyView.add(m);
      historyView.markNow(running.lines);
    }
    return;
  }
  if (m.type === 'origin') {
    if (m.seq === originSeq && m.subject === chosen) historyView.showOrigin(m.origin);
    return;
  }
  output.add(m.output);
  if (m.type === 'progress') {
    running.lines = m.lines;
    running.furthest = Math.max(running.furthest, m.lines);
    showPending(m.pending);
    if (m.state) showState(m.state);
    setStatus(`running: ${count(m.lines)} lines, ${rate(m.lines, m.seconds)}`);
  } else if (m.type === 'paused') {
    paused(m);
  } else {
    ended(m);
  }
};

worker.onerror = (e) => {
  running = null;
  setControls();
  $('error').textContent = `the runner failed: ${e.message || 'it could not be loaded'}`;
  setStatus('error: the runner failed');
  announce('Error: the runner failed.');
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
// those of browsers' own debuggers, and are shown on the buttons; F9 sets or clears a
// breakpoint on the line of the editor's cursor.
const keys = {
  F8: () => (running && running.moving ? pause() : resume()),
  F9: toggleBreakpointAtCursor,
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

// ---- The menu of a phone's toolbar ----

$('menu').addEventListener('click', () => {
  const open = $('menu').getAttribute('aria-expanded') !== 'true';
  $('menu').setAttribute('aria-expanded', String(open));
  document.querySelector('header').classList.toggle('open', open);
});

// ---- Key map ----

const keymapChoice = 'zuv-keymap';
$('keymap').addEventListener('change', async () => {
  const name = $('keymap').value;
  try {
    await setKeymap(editor, name);
    localStorage.setItem(keymapChoice, name);
  } catch (err) {
    $('keymap').value = 'standard';
    $('error').textContent = `the vim key map could not be loaded: ${err.message}`;
  }
});

// ---- Downloads ----

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

$('download-program').addEventListener('click', () => {
  const name = ($('examples').value || 'program').replace(/^nib\//, '');
  download(new Blob([editor.state.doc.toString()], { type: 'text/plain' }), `${name}.${language}`);
});
$('download-output').addEventListener('click', () => {
  const { blob, cut } = output.file();
  download(blob, cut ? 'output-first-64MiB.bin' : 'output.bin');
});

// ---- Examples ----

for (const { name, about } of examples) {
  const option = document.createElement('option');
  option.value = name;
  option.textContent = about ? `${name}: ${about}` : name;
  $('examples').append(option);
}

function showAbout() {
  const example = examples.find((x) => x.name === $('examples').value);
  $('example-about').textContent = example ? example.about : '';
}

function openExample(name) {
  const example = examples.find((x) => x.name === name);
  if (!example) return;
  setLanguage(example.language);
  setProgram(example.text, `example:${name}`);
  $('examples').value = name;
  if (example.input !== undefined) {
    $('input').value = example.input;
    $('input-format').value = inputFormat = 'text';
  }
  showAbout();
}
$('examples').addEventListener('change', () => openExample($('examples').value));

// ---- Shared links ----

function shareHash(extra = {}) {
  return encodeShare({
    program: editor.state.doc.toString(),
    input: $('input').value,
    format: $('input-format').value,
    breakpoints: [...breakpoints],
    ...(language === 'nib' ? { language } : {}),
    ...extra,
  });
}

$('share').addEventListener('click', async () => {
  const hash = await shareHash();
  window.history.replaceState(null, '', hash);
  $('share-link').value = location.href;
  $('share-link').select();
  navigator.clipboard?.writeText(location.href).catch(() => {});
});

// Opens the link in the address: false when it holds none. A link that cannot be read (cut
// short, or changed) says so, and leaves the editor empty rather than show another program.
async function openShared() {
  const shared = await decodeShare(location.hash);
  if (!shared) return false;
  if (shared.unreadable) {
    switchBreakpoints('link');
    setProgramText(editor, '');
    $('examples').value = '';
    showAbout();
    $('error').textContent = 'This shared link cannot be read: it may have been cut short or changed.';
    setStatus('error: the shared link cannot be read');
    announce('Error: the shared link cannot be read.');
    return true;
  }
  breakpointsOf.delete('link');
  setLanguage(shared.language);
  setProgram(shared.program, 'link');
  $('examples').value = '';
  showAbout();
  $('input').value = shared.input;
  $('input-format').value = inputFormat = shared.format;
  breakpoints.clear();
  for (const line of shared.breakpoints) breakpoints.add(line);
  breakpointsChanged();
  // A link to a moment opens the run paused there.
  if (shared.moment !== null) {
    start(true);
    if (running) running.moment = shared.moment;
  }
  return true;
}
window.addEventListener('hashchange', openShared);

startOffline({ note: $('update'), reload: $('update-reload') });

openShared().then(async (opened) => {
  if (!opened && examples.length) openExample(examples[0].name);
  analyzeNow();
  setControls();
  if (localStorage.getItem(keymapChoice) === 'vim') {
    $('keymap').value = 'vim';
    await setKeymap(editor, 'vim').catch(() => ($('keymap').value = 'standard'));
  }
  document.body.dataset.ready = 'true';
});
