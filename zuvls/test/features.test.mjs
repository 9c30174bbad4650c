// zuvls's analyses past a parse failure, its edits, structure and debugger places, driven through
// the client library that VS Code uses; and changes typed into a document answered as a newly
// opened document of the same text is.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import lsp from 'vscode-languageserver-protocol/node';

import { uri, num, line, start, stop } from './client.mjs';

const td = { uri };
const open = (s, text, version = 1) => s.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
  textDocument: { uri, languageId: 'zuv', version, text },
});
// The position of the k-th occurrence of needle in text.
const pos = (text, needle, k = 0, plus = 0) => {
  let at = -1;
  for (let i = 0; i <= k; i++) at = text.indexOf(needle, at + 1);
  assert.ok(at >= 0, needle);
  at += plus;
  const before = text.slice(0, at);
  const l = before.split('\n').length - 1;
  return { line: l, character: at - (before.lastIndexOf('\n') + 1) };
};
const change = (s, version, range, text) => s.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
  textDocument: { uri, version }, contentChanges: [range ? { range, text } : { text }],
});
// Semantic tokens decoded to [line, character, length, type, modifiers] each.
const decoded = (data) => {
  const out = [];
  let l = 0, c = 0;
  for (let i = 0; i < data.length; i += 5) {
    l += data[i];
    c = data[i] === 0 ? c + data[i + 1] : data[i + 1];
    out.push([l, c, data[i + 2], data[i + 3], data[i + 4]]);
  }
  return out;
};

test('a typo ends the analysis of its own line only, and is reported as zuv reports it', async () => {
  const lines = [];
  for (let i = 0; i < 40; i++) lines.push(line(i, `VARIABLE ${num(i % 4)} EQUALS ONE`, `GOTO ${num(i + 1)}`));
  lines[20] = line(20, 'VARIABLE ONE EQUALS ONE NANX ZERO', 'GOTO ONE ZERO ONE ZERO ONE');
  const text = lines.join('') + line(40, 'PRINT ONE');
  const s = start();
  await s.init;
  open(s, text);
  const d = (await s.diagnostics()).diagnostics;
  const typo = text.indexOf('NANX') + 4;
  const typoLine = text.slice(0, typo).split('\n').length;
  const column = typo - text.lastIndexOf('\n', typo - 1) - 1;
  assert.deepEqual(d.map((x) => [x.severity, x.message]),
    [[1, `zuv: on line ${typoLine} column ${column} (offset ${typo}): zuv: unknown token "NANX"`]]);
  // Every other line keeps its symbols, hints, hover and references, the lines after the typo too.
  const symbols = await s.connection.sendRequest(lsp.DocumentSymbolRequest.type, { textDocument: td });
  assert.equal(symbols.length, 41);
  assert.equal(symbols[30].name, '30: v2 = 1 -> 31');
  assert.equal(symbols[20].name, '20');  // its statement does not parse
  const hover = await s.connection.sendRequest(lsp.HoverRequest.type, { textDocument: td, position: pos(text, 'CODE', 35) });
  assert.equal(hover.contents.value, 'line 35: `v3 = 1 -> 36`');
  const refs = await s.connection.sendRequest(lsp.ReferencesRequest.type, {
    textDocument: td, position: pos(text, 'NUMBER', 21, 7), context: { includeDeclaration: true },
  });
  // Line 21: the GOTO of the line with the typo, and its own number.
  assert.deepEqual(refs.map((r) => r.range.start.line), [20, 21]);
  const hints = await s.connection.sendRequest(lsp.InlayHintRequest.type, {
    textDocument: td, range: { start: { line: 39, character: 0 }, end: { line: 41, character: 0 } },
  });
  assert.deepEqual(hints.map((h) => h.label), ['(39)', '(3)', '(40)', '(40)']);
  const tokens = decoded((await s.connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: td })).data);
  assert.ok(tokens.some(([l]) => l === 40), 'tokens after the typo');
  await stop(s);
});

test('a keyword half typed colours as what it can become, and nothing after it changes', async () => {
  const text = line(0, 'PRINT ONE', 'GOTO ONE') + line(1, 'VARIABLE ONE EQUALS ZERO', 'GOTO ZERO');
  const s = start();
  await s.init;
  open(s, text);
  await s.diagnostics();
  const before = decoded((await s.connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: td })).data);
  // PRINT ONE GOTO ONE becomes PRI: the letters typed so far, then the next line.
  const at = pos(text, 'PRINT');
  change(s, 2, { start: { line: 0, character: at.character + 3 }, end: { line: 0, character: text.indexOf('\n') } }, '');
  await s.diagnostics((p) => p.version === 2);
  const after = decoded((await s.connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: td })).data);
  assert.deepEqual(after.filter(([l]) => l === 1), before.filter(([l]) => l === 1));
  // LINE NUMBER, ZERO, CODE PRI (keywords both), and the target is gone with the rest of the line.
  assert.deepEqual(after.filter(([l]) => l === 0), [[0, 0, 11, 0, 0], [0, 12, 4, 3, 1], [0, 17, 8, 0, 0]]);
  // A digit half typed after GOTO is part of the target.
  change(s, 3, null, line(0, 'READ', 'GOTO ONE ZE'));
  await s.diagnostics((p) => p.version === 3);
  const digits = decoded((await s.connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: td })).data);
  assert.deepEqual(digits.at(-1), [0, pos(line(0, 'READ', 'GOTO ONE ZE'), 'ONE').character, 6, 3, 0]);
  await stop(s);
});

test('completion offers what the grammar takes at the cursor', async () => {
  const text = 'LINE NUMBER ZERO CODE PRINT \nLINE NUMBER ONE CODE READ\n';
  const s = start();
  await s.init;
  open(s, text);
  const labels = async (position) =>
    (await s.connection.sendRequest(lsp.CompletionRequest.type, { textDocument: td, position })).map((c) => c.label);
  assert.deepEqual(await labels({ line: 0, character: 28 }), ['ZERO', 'ONE']);
  assert.deepEqual(await labels({ line: 2, character: 0 }), ['LINE NUMBER', 'GOTO']);
  assert.deepEqual(await labels({ line: 1, character: 21 }), ['ZERO', 'ONE', 'THE', 'VARIABLE', 'OPEN', 'PRINT',
    'READ', 'THE JUMP REGISTER EQUALS', 'THE ADDRESS OF', 'THE VALUE BEYOND', 'THE VALUE AT', 'OPEN PARENTHESIS']);
  await stop(s);
});

test('code actions: a missing target, unreachable lines, canonical numbers, a decimal number', async () => {
  const text = line(0, 'PRINT ONE', 'GOTO ONE ZERO ONE') + line(7, 'READ') + line(3, 'PRINT ZERO');
  const s = start();
  await s.init;
  open(s, text);
  const { diagnostics } = await s.diagnostics();
  const missing = diagnostics.find((d) => d.message === 'goto target 5 does not exist');
  const actions = await s.connection.sendRequest(lsp.CodeActionRequest.type, {
    textDocument: td, range: { start: { line: 0, character: 0 }, end: { line: 3, character: 0 } }, context: { diagnostics },
  });
  const byTitle = Object.fromEntries(actions.map((a) => [a.title, a]));
  assert.deepEqual(Object.keys(byTitle).sort(),
    ['Add line 5', 'Remove line 3', 'Remove line 7', 'Remove the 2 lines that are never reached', 'Renumber the lines 0, 1, 2 ...']);
  const apply = (action) => {
    const edits = [...action.edit.changes[uri]].sort((a, b) => b.range.start.line - a.range.start.line || b.range.start.character - a.range.start.character);
    const rows = text.split('\n');
    const offset = (p) => rows.slice(0, p.line).reduce((n, r) => n + r.length + 1, 0) + p.character;
    let out = text;
    for (const e of edits) out = out.slice(0, offset(e.range.start)) + e.newText + out.slice(offset(e.range.end));
    return out;
  };
  assert.deepEqual(byTitle['Add line 5'].diagnostics[0].message, missing.message);
  // After line 3, the line with the next lower number.
  assert.equal(apply(byTitle['Add line 5']),
    text + 'LINE NUMBER ONE ZERO ONE CODE THE JUMP REGISTER EQUALS ZERO\n');
  assert.equal(apply(byTitle['Remove line 7']), line(0, 'PRINT ONE', 'GOTO ONE ZERO ONE') + line(3, 'PRINT ZERO'));
  assert.equal(apply(byTitle['Remove the 2 lines that are never reached']), line(0, 'PRINT ONE', 'GOTO ONE ZERO ONE'));
  // 0, 3, 7 become 0, 1, 2 in the same order; the missing 5 becomes 3.
  assert.equal(apply(byTitle['Renumber the lines 0, 1, 2 ...']),
    line(0, 'PRINT ONE', 'GOTO ONE ONE') + line(2, 'READ') + line(1, 'PRINT ZERO'));
  // A decimal typed where a numeral goes.
  const typed = line(0, 'PRINT ONE', 'GOTO 12');
  change(s, 2, null, typed);
  await s.diagnostics((p) => p.version === 2);
  const fix = await s.connection.sendRequest(lsp.CodeActionRequest.type, {
    textDocument: td, range: { start: pos(typed, '12'), end: pos(typed, '12') }, context: { diagnostics: [] },
  });
  assert.deepEqual(fix.map((a) => [a.title, a.edit.changes[uri][0].newText]), [['Write 12 as ONE ONE ZERO ZERO', 'ONE ONE ZERO ZERO']]);
  await stop(s);
});

test('folding, selection ranges, the GOTO graph as a call hierarchy, inline values', async () => {
  const text = line(0, 'READ', 'GOTO ONE ONE IF THE JUMP REGISTER IS ONE GOTO ONE IF THE JUMP REGISTER IS ZERO') +
    line(1, 'VARIABLE ONE EQUALS OPEN PARENTHESIS VARIABLE ZERO NAND ONE CLOSE PARENTHESIS NAND THE VALUE AT VARIABLE ONE ZERO', 'GOTO ONE ZERO') +
    line(2, 'PRINT ONE', 'GOTO ONE ONE') + line(3, 'THE JUMP REGISTER EQUALS VARIABLE ONE', 'GOTO ZERO');
  const s = start();
  await s.init;
  open(s, text);
  // Line 0 goes on to line 1 and 1 to 2 as a program without jumps would; line 3 is where a jump
  // leads, and so is line 0: lines 0 to 2 fold.
  const folds = await s.connection.sendRequest(lsp.FoldingRangeRequest.type, { textDocument: td });
  assert.deepEqual(folds.map((f) => [f.startLine, f.endLine]), [[0, 2]]);
  const [sel] = await s.connection.sendRequest(lsp.SelectionRangeRequest.type, { textDocument: td, positions: [pos(text, 'VARIABLE ZERO', 0, 10)] });
  const chain = [];
  for (let r = sel; r; r = r.parent) chain.push(text.split('\n')[r.range.start.line].slice(r.range.start.character, r.range.start.line === r.range.end.line ? r.range.end.character : undefined));
  assert.deepEqual(chain.slice(0, 6), ['ZERO', 'VARIABLE ZERO', 'VARIABLE ZERO NAND ONE',
    'OPEN PARENTHESIS VARIABLE ZERO NAND ONE CLOSE PARENTHESIS',
    'OPEN PARENTHESIS VARIABLE ZERO NAND ONE CLOSE PARENTHESIS NAND THE VALUE AT VARIABLE ONE ZERO',
    'VARIABLE ONE EQUALS OPEN PARENTHESIS VARIABLE ZERO NAND ONE CLOSE PARENTHESIS NAND THE VALUE AT VARIABLE ONE ZERO']);
  const [item] = await s.connection.sendRequest(lsp.CallHierarchyPrepareRequest.type, { textDocument: td, position: pos(text, 'NUMBER ONE ONE', 0, 7) });
  assert.equal(item.name, 'line 3');
  const incoming = await s.connection.sendRequest(lsp.CallHierarchyIncomingCallsRequest.type, { item });
  assert.deepEqual(incoming.map((c) => [c.from.name, c.fromRanges.length]), [['line 0', 1], ['line 2', 1]]);
  const outgoing = await s.connection.sendRequest(lsp.CallHierarchyOutgoingCallsRequest.type, { item });
  assert.deepEqual(outgoing.map((c) => c.to.name), ['line 0']);
  // A line whose number is broken keeps its jumps but is no item: the calls leave it out.
  change(s, 2, null, text.replace('LINE NUMBER ZERO', 'LINE NUMBER ZR'));
  const without = await s.connection.sendRequest(lsp.CallHierarchyIncomingCallsRequest.type, { item });
  assert.deepEqual(without.map((c) => c.from.name), ['line 2']);
  change(s, 3, null, text);
  const values = await s.connection.sendRequest(lsp.InlineValueRequest.type, {
    textDocument: td, range: { start: { line: 1, character: 0 }, end: { line: 4, character: 0 } },
    context: { frameId: 1, stoppedLocation: { start: { line: 3, character: 0 }, end: { line: 3, character: 0 } } },
  });
  assert.deepEqual(values.map((v) => v.variableName), ['v1', 'v0', 'v2', 'jump', 'v1']);
  await stop(s);
});

test('pull diagnostics, and no pushed ones for a client that pulls', async () => {
  const s = start({ textDocument: { diagnostic: { dynamicRegistration: false } } });
  const init = await s.init;
  assert.deepEqual(init.capabilities.diagnosticProvider, { interFileDependencies: false, workspaceDiagnostics: false });
  const text = line(0, 'PRINT ONE', 'GOTO ONE');
  open(s, text);
  const first = await s.connection.sendRequest(lsp.DocumentDiagnosticRequest.type, { textDocument: td });
  assert.equal(first.kind, 'full');
  assert.deepEqual(first.items.map((d) => d.message), ['goto target 1 does not exist']);
  const again = await s.connection.sendRequest(lsp.DocumentDiagnosticRequest.type, { textDocument: td, previousResultId: first.resultId });
  assert.deepEqual(again, { kind: 'unchanged', resultId: first.resultId });
  change(s, 2, null, text + line(1, 'READ'));
  const third = await s.connection.sendRequest(lsp.DocumentDiagnosticRequest.type, { textDocument: td, previousResultId: first.resultId });
  assert.deepEqual([third.kind, third.items], ['full', []]);
  assert.deepEqual(s.published, []);
  await stop(s);
});

// Random changes typed into a document, a keystroke at a time and in bursts: after each, what the
// server answers is what a server that opens the changed text answers.
test('changes are answered as a newly opened document of the same text', async () => {
  let text = line(0, 'VARIABLE ONE EQUALS THE ADDRESS OF VARIABLE ZERO', 'GOTO ONE') +
    line(1, 'THE VALUE AT VARIABLE ONE EQUALS ONE', 'GOTO ONE ZERO IF THE JUMP REGISTER IS ONE') +
    line(2, 'PRINT ONE', 'GOTO ZERO');
  const pieces = ['ONE', 'ZERO', ' ', '\n', 'LINE NUMBER ', 'GOTO ', 'CODE ', 'RE', 'AD', 'x', 'PRINT ', 'NAND ',
    line(3, 'READ'), 'THE JUMP REGISTER EQUALS VARIABLE ONE '];
  let seed = 7;
  const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const edited = start();
  await edited.init;
  open(edited, text);
  let last = await edited.connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: td });
  const ask = async (s, version) => {
    const diags = (await s.diagnostics((p) => p.version === version)).diagnostics;
    const tokens = (await s.connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: td })).data;
    const symbols = (await s.connection.sendRequest(lsp.DocumentSymbolRequest.type, { textDocument: td })).map((x) => x.name);
    return { diags, tokens, symbols };
  };
  for (let version = 2; version <= 60; version++) {
    // One change, or several in one notification, each before the one before it (as an editor
    // sends a change of many places).
    const contentChanges = [];
    let limit = text.length;
    for (let k = rand(4) === 0 ? 2 + rand(3) : 1; k > 0 && limit >= 0; k--) {
      const at = rand(limit + 1);
      const end = Math.min(limit, at + (rand(3) === 0 ? rand(12) : 0));
      const put = rand(4) === 0 ? '' : pieces[rand(pieces.length)];
      const position = (o) => {
        const before = text.slice(0, o);
        return { line: before.split('\n').length - 1, character: o - (before.lastIndexOf('\n') + 1) };
      };
      contentChanges.push({ range: { start: position(at), end: position(end) }, text: put });
      text = text.slice(0, at) + put + text.slice(end);
      limit = at - 1;
    }
    edited.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version }, contentChanges,
    });
    // A request answers only once the change is read. The tokens come as a delta from the last
    // result, patched here as a client patches them.
    const delta = await edited.connection.sendRequest(lsp.SemanticTokensDeltaRequest.type,
      { textDocument: td, previousResultId: last.resultId });
    let data = delta.data;
    if (!data) {
      data = [...last.data];
      for (const e of [...delta.edits].reverse()) data.splice(e.start, e.deleteCount, ...(e.data || []));
    }
    last = { resultId: delta.resultId, data };
    const got = { tokens: data,
      symbols: (await edited.connection.sendRequest(lsp.DocumentSymbolRequest.type, { textDocument: td })).map((x) => x.name) };
    const fresh = start();
    await fresh.init;
    open(fresh, text, version);
    const want = await ask(fresh, version);
    await stop(fresh);
    assert.deepEqual(got, { tokens: want.tokens, symbols: want.symbols }, JSON.stringify(text));
    const latest = edited.published.filter((p) => p.uri === uri).at(-1);
    assert.deepEqual(latest.diagnostics, want.diags, JSON.stringify(text));
  }
  await stop(edited);
});
