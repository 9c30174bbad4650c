// What the editor shows of the program's meaning and of a run: the program's own line numbers
// in the gutter, breakpoints beside them (a click on either sets or clears one), the line about
// to run, a heat map of how often each line ran, the decimal values
// of numerals as inlay hints (a GOTO's hint goes to its target), and a hover with a line's
// statement in the compact form. The facts come from the module's analysis of the text (the
// language library's own), never from reading the text here.
import { RangeSet, StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, GutterMarker, WidgetType, gutter, hoverTooltip } from '@codemirror/view';

// ---- Byte offsets of the UTF-8 text to positions of the editor's (UTF-16) text ----

function byteOffsets(text) {
  const ascii = !/[^\x00-\x7f]/.test(text);
  if (ascii) return (b) => Math.min(b, text.length);
  const map = [];
  let i = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    const bytes = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    for (let k = 0; k < bytes; ++k) map.push(i);
    i += ch.length;
  }
  map.push(i);
  return (b) => map[Math.min(Math.max(0, b), map.length - 1)];
}

// The analysis in editor positions: lines [{ number, row, from, to, statement, goto0, goto1 }],
// numerals [{ from, to, value, kind }], and the editor row of each line number.
function place(analysis, doc) {
  if (!analysis) return null;
  const at = byteOffsets(doc.toString());
  const lines = analysis.lines.map((l) => {
    const from = at(l.offset);
    return { ...l, from, to: at(l.offset + l.length), row: doc.lineAt(Math.min(from, doc.length)).number };
  });
  const numerals = analysis.numerals.map((n) => ({ ...n, from: at(n.from), to: at(n.to) }));
  const rowOf = new Map(lines.map((l) => [l.number, l.row]));
  return { lines, numerals, rowOf, variables: analysis.variables };
}

// ---- State: the analysis, and what the page's run shows ----

export const setAnalysis = StateEffect.define();
export const setRunView = StateEffect.define(); // { breakpoints: Set, counts: Map, current: string | null }

// Moves a placed analysis through an edit, so that numbers and hints stay where their text went
// until the analysis of the new text comes (one follows every change); a line whose text went
// whole, and a numeral the edit touched, go with it.
function mapAnalysis(a, tr) {
  const pos = (p, side) => tr.changes.mapPos(p, side);
  const lines = a.lines.filter((l) => tr.changes.touchesRange(l.from, l.to) !== 'cover').map((l) => {
    const from = pos(l.from, 1);
    return { ...l, from, to: Math.max(from, pos(l.to, -1)), row: tr.state.doc.lineAt(from).number };
  });
  const numerals = a.numerals.filter((n) => !tr.changes.touchesRange(n.from, n.to))
    .map((n) => ({ ...n, from: pos(n.from, 1), to: pos(n.to, -1) }));
  const rowOf = new Map(lines.map((l) => [l.number, l.row]));
  return { ...a, lines, numerals, rowOf };
}

const analysisField = StateField.define({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setAnalysis)) return place(e.value, tr.state.doc);
    return tr.docChanged && value ? mapAnalysis(value, tr) : value;
  },
});

const runViewField = StateField.define({
  create: () => ({ breakpoints: new Set(), counts: new Map(), current: null }),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setRunView)) value = { ...value, ...e.value };
    return value;
  },
});

export function placedAnalysis(state) {
  return state.field(analysisField);
}

// The zuv line written on an editor row: the first that begins there, else the one that spans it.
export function lineAtRow(state, row) {
  const a = state.field(analysisField);
  if (!a) return null;
  const starts = a.lines.find((l) => l.row === row);
  if (starts) return starts;
  const pos = state.doc.line(row).from;
  return a.lines.find((l) => l.from <= pos && pos <= l.to) || null;
}

// ---- Gutters ----

class BreakpointMarker extends GutterMarker {
  toDOM() {
    const e = document.createElement('span');
    e.className = 'cm-zuv-breakpoint';
    e.textContent = '●';
    return e;
  }
}
const breakpointMarker = new BreakpointMarker();

class HeatMarker extends GutterMarker {
  constructor(level, count) {
    super();
    this.level = level;
    this.count = count;
  }
  eq(other) {
    return other.level === this.level && other.count === this.count;
  }
  toDOM() {
    const e = document.createElement('span');
    e.className = `cm-zuv-heat cm-zuv-heat-${this.level}`;
    e.title = `${this.count.toLocaleString('en-US')} ${this.count === 1 ? 'run' : 'runs'}`;
    e.dataset.count = String(this.count);
    return e;
  }
}

function rowMarkers(state, pick) {
  const a = state.field(analysisField);
  if (!a) return RangeSet.empty;
  const seen = new Set();
  const ranges = [];
  for (const l of a.lines) {
    if (seen.has(l.row)) continue;
    const marker = pick(l);
    if (!marker) continue;
    seen.add(l.row);
    ranges.push(marker.range(state.doc.line(l.row).from));
  }
  return RangeSet.of(ranges, true);
}

// The zuv line number (decimal) of the line that begins on each row, the same as the status,
// the state panel and the hottest lines show.
class NumberMarker extends GutterMarker {
  constructor(number) {
    super();
    this.number = number;
  }
  eq(other) {
    return other.number === this.number;
  }
  toDOM() {
    return document.createTextNode(this.number);
  }
}

function numberGutter(onToggle) {
  const cache = new Map();
  const marker = (n) => cache.get(n) || (cache.set(n, new NumberMarker(n)), cache.get(n));
  // Worked out once for each analysis: the gutter asks on every update, a move of the cursor too.
  let last = { analysis: undefined, markers: RangeSet.empty, widest: '0' };
  const forState = (state) => {
    const a = state.field(analysisField);
    if (a !== last.analysis) {
      const widest = a ? a.lines.reduce((w, l) => (l.number.length > w.length ? l.number : w), '0') : '0';
      last = { analysis: a, markers: rowMarkers(state, (l) => marker(l.number)), widest };
    }
    return last;
  };
  return gutter({
    class: 'cm-lineNumbers cm-zuv-numbers',
    markers: (view) => forState(view.state).markers,
    initialSpacer: (view) => marker(forState(view.state).widest),
    updateSpacer: (spacer, update) => marker(forState(update.state).widest),
    domEventHandlers: {
      mousedown(view, block) {
        onToggle(view.state.doc.lineAt(block.from).number);
        return true;
      },
    },
  });
}

function breakpointGutter(onToggle) {
  return gutter({
    class: 'cm-zuv-breakpoints',
    markers: (view) => {
      const { breakpoints } = view.state.field(runViewField);
      return rowMarkers(view.state, (l) => (breakpoints.has(l.number) ? breakpointMarker : null));
    },
    initialSpacer: () => breakpointMarker,
    domEventHandlers: {
      mousedown(view, block) {
        onToggle(view.state.doc.lineAt(block.from).number);
        return true;
      },
    },
  });
}

const heatGutter = gutter({
  class: 'cm-zuv-heat-gutter',
  markers: (view) => {
    const { counts } = view.state.field(runViewField);
    let most = 0;
    for (const c of counts.values()) most = Math.max(most, c);
    if (!most) return RangeSet.empty;
    const scale = Math.log(most + 1);
    return rowMarkers(view.state, (l) => {
      const c = counts.get(l.number);
      if (!c) return null;
      return new HeatMarker(Math.max(1, Math.ceil((Math.log(c + 1) / scale) * 5)), c);
    });
  },
});

// ---- The line about to run, and the inlay hints ----

class HintWidget extends WidgetType {
  constructor(text, target) {
    super();
    this.text = text;
    this.target = target; // a GOTO's target line number, or null
  }
  eq(other) {
    return other.text === this.text && other.target === this.target;
  }
  toDOM(view) {
    const e = document.createElement(this.target === null ? 'span' : 'button');
    e.className = this.target === null ? 'cm-zuv-hint' : 'cm-zuv-hint cm-zuv-goto';
    // Drawn by the style sheet from the attribute, so that the hint is no part of the text
    // (a copy, a search, the line's textContent).
    e.dataset.label = this.text;
    if (this.target !== null) {
      e.type = 'button';
      e.title = `go to line ${this.target}`;
      e.dataset.target = this.target;
      e.addEventListener('mousedown', (ev) => {
        ev.preventDefault();
        goToLine(view, this.target);
      });
    }
    return e;
  }
  ignoreEvent() {
    return this.target === null;
  }
}

// Puts the cursor at the beginning of the zuv line `number` (decimal) and shows it.
export function goToLine(view, number) {
  const a = view.state.field(analysisField);
  const l = a && a.lines.find((x) => x.number === number);
  if (!l) return false;
  view.dispatch({ selection: { anchor: l.from }, effects: EditorView.scrollIntoView(l.from, { y: 'center' }) });
  view.focus();
  return true;
}

const decorations = EditorView.decorations.compute([analysisField, runViewField], (state) => {
  const a = state.field(analysisField);
  if (!a) return Decoration.none;
  const ranges = [];
  const { current } = state.field(runViewField);
  if (current !== null && a.rowOf.has(current)) {
    ranges.push(Decoration.line({ class: 'cm-zuv-current-line' }).range(state.doc.line(a.rowOf.get(current)).from));
  }
  for (const n of a.numerals) {
    const target = n.kind === 'goto' ? n.value : null;
    const text = n.kind === 'goto' ? `→${n.value}` : n.kind === 'variable' ? `v${n.value}` : `${n.value}`;
    ranges.push(Decoration.widget({ widget: new HintWidget(text, target), side: 1 }).range(n.to));
  }
  return Decoration.set(ranges, true);
});

// Scrolls the line about to run to the middle of the editor when it is out of sight there; the
// editor alone scrolls, never the page around it (which a debugging session would see jump).
export function showCurrentLine(view) {
  const a = view.state.field(analysisField);
  const { current } = view.state.field(runViewField);
  if (!a || current === null || !a.rowOf.has(current)) return;
  const block = view.lineBlockAt(view.state.doc.line(a.rowOf.get(current)).from);
  const scroller = view.scrollDOM;
  const top = block.top - scroller.scrollTop;
  if (top >= 0 && top + block.height <= scroller.clientHeight) return;
  scroller.scrollTop = block.top - (scroller.clientHeight - block.height) / 2;
}

// ---- Hover ----

const hover = hoverTooltip((view, pos) => {
  const a = view.state.field(analysisField);
  if (!a) return null;
  const numeral = a.numerals.find((n) => n.from <= pos && pos <= n.to);
  const line = a.lines.find((l) => l.from <= pos && pos <= l.to);
  if (!numeral && !line) return null;
  const [from, to] = numeral ? [numeral.from, numeral.to] : [line.from, line.to];
  let text = numeral ? `${numeral.kind === 'variable' ? 'variable' : numeral.kind === 'bit' ? 'bit' : 'line'} ` +
    `${numeral.value}` : '';
  if (line) {
    const counts = view.state.field(runViewField).counts;
    text += `${text ? '\n' : ''}line ${line.number}: ${line.statement}`;
    if (counts.has(line.number)) text += `\nran ${counts.get(line.number).toLocaleString('en-US')} times`;
  }
  return {
    pos: from,
    end: to,
    above: true,
    create() {
      const dom = document.createElement('div');
      dom.className = 'cm-zuv-hover';
      dom.textContent = text;
      return { dom };
    },
  };
});

export function debuggerView({ onToggleBreakpoint }) {
  return [analysisField, runViewField, numberGutter(onToggleBreakpoint), breakpointGutter(onToggleBreakpoint), heatGutter,
    decorations, hover];
}

// The zuv line written on the cursor's row, or null.
export function lineAtCursor(state) {
  return lineAtRow(state, state.doc.lineAt(state.selection.main.head).number);
}
