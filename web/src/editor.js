// The program's editor: CodeMirror in a shadow root, the marks of a failure, the key map
// (standard, or vim loaded only when chosen), and the keyboard's way in and out: the editor
// is one stop of the Tab order; Enter goes into the text and Escape back out, so that Tab
// never has to be taken from the text and no key traps the focus there.
import { Compartment, EditorState, StateEffect, StateField } from '@codemirror/state';
import { EditorView, Decoration, keymap, highlightActiveLine, highlightActiveLineGutter, drawSelection } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { zuv } from './language.js';
import { debuggerView } from './debugger-view.js';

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

const keys = new Compartment();
let vimModule = null; // the vim package, once chosen

// host: the element that holds the editor (and takes the focus between visits to the text).
// onChange(update): after a change of the text; onToggleBreakpoint(row); onKey(event) for
// keys that the page handles anywhere (the debugger's).
export function createEditor(host, { onChange, onToggleBreakpoint }) {
  // CodeMirror's styles go into a constructed style sheet of the shadow root: the page's
  // Content-Security-Policy refuses inline style elements.
  const shadow = host.attachShadow({ mode: 'open' });
  const sheet = document.createElement('link');
  sheet.rel = 'stylesheet';
  sheet.href = 'editor.css';
  const box = document.createElement('div');
  box.className = 'editor';
  shadow.append(sheet, box);

  const view = new EditorView({
    root: shadow,
    parent: box,
    state: EditorState.create({
      doc: '',
      extensions: [
        keys.of([]), highlightActiveLineGutter(), highlightActiveLine(), drawSelection(), history(),
        keymap.of([...defaultKeymap, ...historyKeymap]), zuv(), marks, EditorView.lineWrapping,
        // Out of the Tab order: the host stands for it there, and Enter goes in.
        EditorView.contentAttributes.of({ 'aria-label': 'Program', tabindex: '-1' }),
        debuggerView({ onToggleBreakpoint }),
        EditorView.updateListener.of((u) => u.docChanged && onChange(u)),
      ],
    }),
  });

  const inText = () => shadow.activeElement !== null;
  // Escape leaves the text, unless vim is in a mode that Escape ends.
  host.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !inText()) return;
    const vim = vimModule && vimModule.getCM(view)?.state.vim;
    if (vim && (vim.insertMode || vim.visualMode)) return;
    e.preventDefault();
    e.stopPropagation();
    host.focus();
  }, true);
  host.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !inText() && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      view.focus();
    }
  });
  return view;
}

export function setProgramText(view, text) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: String(text) } });
}

// Marks a failure: the editor line of a run-time failure's zuv line, or the line and the
// character where a parse failed (offset: the bytes of the program up to just past it).
export function markFailure(view, failure, programBytes) {
  const doc = view.state.doc;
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
  view.dispatch({ effects: [setMarks.of(Decoration.set(ranges, true)), EditorView.scrollIntoView(at, { y: 'center' })] });
}

// Marks row `row` as the one about to run (a source's line, where the editor holds no zuv).
export function markCurrentRow(view, row) {
  const doc = view.state.doc;
  if (row < 1 || row > doc.lines) return clearMarks(view);
  const from = doc.line(row).from;
  const mark = Decoration.line({ class: 'cm-zuv-current-line' }).range(from);
  view.dispatch({ effects: [setMarks.of(Decoration.set([mark])), EditorView.scrollIntoView(from, { y: 'nearest' })] });
  return undefined;
}

export function clearMarks(view) {
  view.dispatch({ effects: setMarks.of(Decoration.none) });
}

// 'standard' or 'vim'; vim's package is fetched the first time it is chosen.
export async function setKeymap(view, name) {
  if (name === 'vim') {
    vimModule = vimModule || (await import('@replit/codemirror-vim'));
    view.dispatch({ effects: keys.reconfigure(vimModule.vim({ status: true })) });
  } else {
    view.dispatch({ effects: keys.reconfigure([]) });
  }
}
