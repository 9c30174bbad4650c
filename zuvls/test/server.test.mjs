// zuvls driven over stdio by the client library that VS Code itself uses
// (vscode-languageserver-protocol on vscode-jsonrpc), and by raw bytes for the input that no
// client would send. ZUVLS is the path of the built server.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import lsp from 'vscode-languageserver-protocol/node';

import { uri, other, num, line, start, stop, frame, rawServer, raw } from './client.mjs';

const program =
  line(0, 'VARIABLE ONE EQUALS ONE', 'GOTO ONE ZERO IF THE JUMP REGISTER IS ZERO') +
  line(2, 'THE JUMP REGISTER EQUALS VARIABLE ONE NAND ONE', 'GOTO ZERO') +
  line(3, 'PRINT ONE', 'GOTO ONE ONE ONE');
// The position of the k-th occurrence of needle on a text line of the program (ASCII).
const at = (lineNo, needle, k = 0, text = program) => {
  const l = text.split('\n')[lineNo];
  let c = -1;
  for (let i = 0; i <= k; i++) c = l.indexOf(needle, c + 1);
  assert.ok(c >= 0, needle);
  return { line: lineNo, character: c };
};
const after = (p, n) => ({ line: p.line, character: p.character + n });

test('a session: open, diagnostics, queries, rename, formatting, change, shutdown', async () => {
  const s = start();
  const init = await s.init;
  assert.equal(init.capabilities.positionEncoding, 'utf-16');
  assert.equal(init.capabilities.textDocumentSync.change, lsp.TextDocumentSyncKind.Incremental);
  s.connection.sendNotification(lsp.InitializedNotification.type, {});
  s.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: 'zuv', version: 1, text: program },
  });

  const first = await s.diagnostics((p) => p.version === 1);
  assert.equal(first.uri, uri);
  const shown = first.diagnostics.map((d) => [d.severity, d.range.start, d.message]);
  assert.deepEqual(shown, [
    [3, at(0, 'GOTO'), 'line 0 ends the program when the jump register is 1'],
    [2, at(2, 'LINE'), 'line 3 is never reached: no path from line 0, where the program starts, leads to it'],
    [2, at(2, 'GOTO'), 'goto target 7 does not exist'],
  ]);

  const td = { uri };
  // Hover on the target ONE ZERO of line 0: the line it names, in zuvdb's short form.
  const target = after(at(0, 'GOTO'), 5);
  const hover = await s.connection.sendRequest(lsp.HoverRequest.type, { textDocument: td, position: after(target, 2) });
  assert.equal(hover.contents.value, 'goto line 2: `jump = v1 NAND 1 -> 0`');
  assert.deepEqual(hover.range, { start: target, end: after(target, 8) });

  const hints = await s.connection.sendRequest(lsp.InlayHintRequest.type, {
    textDocument: td, range: { start: { line: 0, character: 0 }, end: { line: 1, character: 0 } },
  });
  assert.deepEqual(hints.map((h) => [h.position, h.label]),
    [[after(at(0, 'ZERO'), 4), '(0)'], [after(at(0, 'ONE'), 3), '(1)'], [after(target, 8), '(2)']]);

  const def = await s.connection.sendRequest(lsp.DefinitionRequest.type, { textDocument: td, position: target });
  const number2 = after(at(1, 'NUMBER'), 7);
  assert.deepEqual(def, { uri, range: { start: number2, end: after(number2, 8) } });

  // Line 0: its number and the GOTO ZERO of line 1; variable 1: both places.
  const refs = await s.connection.sendRequest(lsp.ReferencesRequest.type, {
    textDocument: td, position: at(0, 'ZERO'), context: { includeDeclaration: true },
  });
  assert.deepEqual(refs.map((r) => r.range.start), [at(0, 'ZERO'), after(at(1, 'GOTO'), 5)]);
  const refsOnly = await s.connection.sendRequest(lsp.ReferencesRequest.type, {
    textDocument: td, position: at(0, 'ZERO'), context: { includeDeclaration: false },
  });
  assert.deepEqual(refsOnly.map((r) => r.range.start), [after(at(1, 'GOTO'), 5)]);
  const varRefs = await s.connection.sendRequest(lsp.ReferencesRequest.type, {
    textDocument: td, position: after(at(1, 'VARIABLE'), 9), context: { includeDeclaration: true },
  });
  assert.deepEqual(varRefs.map((r) => r.range.start), [after(at(0, 'VARIABLE'), 9), after(at(1, 'VARIABLE'), 9)]);

  const highlights = await s.connection.sendRequest(lsp.DocumentHighlightRequest.type, { textDocument: td, position: after(at(0, 'VARIABLE'), 9) });
  assert.deepEqual(highlights.map((h) => h.kind), [lsp.DocumentHighlightKind.Write, lsp.DocumentHighlightKind.Read]);

  const symbols = await s.connection.sendRequest(lsp.DocumentSymbolRequest.type, { textDocument: td });
  assert.deepEqual(symbols.map((x) => x.name), ['0: v1 = 1 -> 2 if jump=0', '2: jump = v1 NAND 1 -> 0', '3: PRINT 1 -> 7']);

  // Renumbering line 2 to 0x5 writes the numeral at the target naming it and at the line.
  const edit = await s.connection.sendRequest(lsp.RenameRequest.type, { textDocument: td, position: number2, newName: '0x5' });
  assert.deepEqual(edit.changes[uri].map((e) => [e.range.start, e.newText]),
    [[target, 'ONE ZERO ONE'], [number2, 'ONE ZERO ONE']]);
  await assert.rejects(
    s.connection.sendRequest(lsp.RenameRequest.type, { textDocument: td, position: number2, newName: 'ONE ONE' }),
    (e) => e.message === 'line 3 exists already');
  await assert.rejects(
    s.connection.sendRequest(lsp.RenameRequest.type, { textDocument: td, position: number2, newName: 'two' }),
    /is no number/);
  const prepared = await s.connection.sendRequest(lsp.PrepareRenameRequest.type, { textDocument: td, position: number2 });
  assert.equal(prepared.placeholder, '2');

  const format = await s.connection.sendRequest(lsp.DocumentFormattingRequest.type, { textDocument: td, options: { tabSize: 2, insertSpaces: true } });
  assert.deepEqual(format, []);

  const tokens = await s.connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: td });
  // LINE NUMBER (a keyword), then the line number ZERO (a label, declared).
  assert.deepEqual(tokens.data.slice(0, 10), [0, 0, 11, 0, 0, 0, 12, 4, 3, 1]);

  // After "PR" typed at the start of line 3's statement: PRINT, replacing the two letters.
  const completion = await s.connection.sendRequest(lsp.CompletionRequest.type, { textDocument: td, position: after(at(2, 'PRINT'), 2) });
  assert.deepEqual(completion.map((c) => [c.label, c.textEdit.range.start]), [['PRINT', at(2, 'PRINT')]]);

  // An incremental change: line 3 goes away; the new set is published for version 2 and
  // has only the note left.
  s.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 2 },
    contentChanges: [{ range: { start: { line: 2, character: 0 }, end: { line: 3, character: 0 } }, text: '' }],
  });
  const second = await s.diagnostics((p) => p.version === 2);
  assert.deepEqual(second.diagnostics.map((d) => d.severity), [3]);

  // The semantic tokens again, as a delta from the first result: an edit that takes away
  // the last line's tokens, which gives the whole set again.
  const delta = await s.connection.sendRequest(lsp.SemanticTokensDeltaRequest.type, { textDocument: td, previousResultId: tokens.resultId });
  assert.equal(delta.edits.length, 1);
  const patched = [...tokens.data];
  patched.splice(delta.edits[0].start, delta.edits[0].deleteCount, ...(delta.edits[0].data || []));
  const fresh = await s.connection.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: td });
  assert.deepEqual(patched, fresh.data);
  assert.ok(delta.edits[0].deleteCount < tokens.data.length / 2, JSON.stringify(delta.edits));

  // A change that breaks the parse: zuv's own message, at the last character it read.
  s.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 3 },
    contentChanges: [{ range: { start: { line: 1, character: 0 }, end: { line: 1, character: 4 } }, text: 'LIME' }],
  });
  const third = await s.diagnostics((p) => p.version === 3);
  assert.equal(third.diagnostics.length, 1);
  assert.equal(third.diagnostics[0].severity, 1);
  const offset = program.indexOf('\n') + 1 + 3;
  assert.equal(third.diagnostics[0].message, `zuv: on line 2 column 3 (offset ${offset}): zuv: unknown token "LIM"`);
  assert.deepEqual(third.diagnostics[0].range, { start: { line: 1, character: 2 }, end: { line: 1, character: 3 } });

  await stop(s);
});

// U+3000 and U+00A0 are white space inside and between keywords; 𝒵 (two UTF-16 units, four
// bytes) ends the text as an unknown token.
const spaced = 'LINE\u3000NUMBER ZE\u00a0RO CODE PRINT ONE GOTO ONE\n' + 'O\u{1d4b5}';

for (const [encoding, offered, first, last] of [
  ['utf-16', undefined, 1, 3],
  ['utf-8', ['utf-8', 'utf-16'], 1, 5],
]) {
  test(`columns in ${encoding} over non-ASCII white space`, async () => {
    const s = start(offered ? { general: { positionEncodings: offered } } : {});
    assert.equal((await s.init).capabilities.positionEncoding, encoding);
    s.connection.sendNotification(lsp.InitializedNotification.type, {});
    s.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId: 'zuv', version: 1, text: spaced },
    });
    const d = (await s.diagnostics()).diagnostics;
    assert.equal(d.length, 1);
    assert.equal(d[0].message, `zuv: on line 2 column 2 (offset ${Buffer.byteLength(spaced)}): zuv: unknown token "O\u{1d4b5}"`);
    assert.deepEqual(d[0].range, { start: { line: 1, character: first }, end: { line: 1, character: last } });
    // Without the last line, GOTO ONE names no line: the warning starts after the
    // ideographic space (one unit in UTF-16, three bytes in UTF-8) and the no-break space.
    s.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version: 2 },
      contentChanges: [{ range: { start: { line: 0, character: 10000 }, end: { line: 1, character: last } }, text: '' }],
    });
    const w = (await s.diagnostics((p) => p.version === 2)).diagnostics;
    const column = (needle) => {
      const prefix = spaced.slice(0, spaced.indexOf(needle));
      return encoding === 'utf-16' ? prefix.length : Buffer.byteLength(prefix);
    };
    const goto = column('GOTO');
    assert.deepEqual(w.map((x) => [x.range.start.character, x.range.end.character, x.message]), [
      [goto, goto + 8, 'goto target 1 does not exist'],
    ]);
    const hover = await s.connection.sendRequest(lsp.HoverRequest.type, {
      textDocument: { uri }, position: { line: 0, character: column('CODE') },
    });
    assert.equal(hover.contents.value, 'line 0: `PRINT 1 -> 1`');
    await stop(s);
  });
}

test('a program of 100000 lines', async () => {
  const lines = [];
  for (let i = 0; i < 100000; i++) lines.push(line(i, `VARIABLE ${num(i % 64)} EQUALS VARIABLE ${num((i * 7) % 64)} NAND ONE`, `GOTO ${num(i + 1)}`));
  const text = lines.join('');
  const s = start();
  await s.init;
  const t0 = performance.now();
  s.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: 'zuv', version: 1, text },
  });
  const first = await s.diagnostics();
  const t1 = performance.now();
  assert.deepEqual(first.diagnostics.map((d) => d.message), ['goto target 100000 does not exist']);
  // An edit in the middle: the set it publishes is still the document's whole set.
  s.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 2 },
    contentChanges: [{ range: { start: { line: 50000, character: 0 }, end: { line: 50000, character: 0 } }, text: line(200000, 'READ') }],
  });
  const second = await s.diagnostics((p) => p.version === 2);
  const t2 = performance.now();
  assert.equal(second.diagnostics.length, 2);
  console.log(`# ${text.length} bytes: first diagnostics after ${(t1 - t0).toFixed(0)} ms, after an edit ${(t2 - t1).toFixed(0)} ms`);
  await stop(s);
});

// ---- Input no client would send, as raw bytes --------------------------------------------

const initialize = { jsonrpc: '2.0', id: 0, method: 'initialize', params: { capabilities: {} } };
const opened = { jsonrpc: '2.0', method: 'textDocument/didOpen', params: { textDocument: { uri, languageId: 'zuv', version: 1, text: program } } };

test('bad input gets the protocol\'s error responses and never ends the server', async () => {
  const cases = [
    // [what is sent, the error code of its response]
    [{ jsonrpc: '2.0', id: 1, method: 'textDocument/hover', params: { textDocument: { uri }, position: { line: 0, character: 0 } } }, -32002],
    [initialize, null],
    [opened, undefined],
    [{ ...initialize, id: 10 }, -32600],
    ['{"jsonrpc": "2.0", "id": 2, "method": ', -32700],
    ['[1, 2, 3]', -32600],
    // Parameters nested a million deep: no call stack grows with them.
    [`{"jsonrpc": "2.0", "id": 11, "method": "textDocument/hover", "params": ${'['.repeat(1e6)}${']'.repeat(1e6)}}`, -32602],
    [{ jsonrpc: '2.0', id: 3, method: 'zuv/unknown', params: {} }, -32601],
    [{ jsonrpc: '2.0', id: 4, method: 'textDocument/hover', params: { textDocument: { uri }, position: { line: 99, character: 0 } } }, -32602],
    [{ jsonrpc: '2.0', id: 5, method: 'textDocument/hover', params: { textDocument: { uri: 'file:///none.zuv' }, position: { line: 0, character: 0 } } }, -32602],
    [{ jsonrpc: '2.0', id: 6, method: 'textDocument/hover', params: { textDocument: { uri }, position: { line: 'x' } } }, -32602],
    // JSON numbers that are no integers a position can hold (converting them was undefined behaviour).
    [{ jsonrpc: '2.0', id: 15, method: 'textDocument/hover', params: { textDocument: { uri }, position: { line: 1e300, character: 0 } } }, -32602],
    [{ jsonrpc: '2.0', id: 16, method: 'textDocument/hover', params: { textDocument: { uri }, position: { line: 0, character: 0.5 } } }, -32602],
    // A didOpen without a text opens nothing.
    [{ jsonrpc: '2.0', method: 'textDocument/didOpen', params: { textDocument: { uri: other } } }, undefined],
    [{ jsonrpc: '2.0', id: 12, method: 'textDocument/hover', params: { textDocument: { uri: other }, position: { line: 0, character: 0 } } }, -32602],
    // A didChange whose second change is malformed keeps the first, and what is asked next is
    // answered from the text as it is then, not from the analysis made before.
    [{ ...opened, params: { textDocument: { ...opened.params.textDocument, uri: other } } }, undefined],
    [{ jsonrpc: '2.0', id: 13, method: 'textDocument/documentSymbol', params: { textDocument: { uri: other } } }, null],
    [{ jsonrpc: '2.0', method: 'textDocument/didChange', params: { textDocument: { uri: other, version: 2 }, contentChanges: [{ text: '' }, {}] } }, undefined],
    [{ jsonrpc: '2.0', id: 14, method: 'textDocument/documentSymbol', params: { textDocument: { uri: other } } }, null],
    [{ jsonrpc: '2.0', id: 7, method: 'textDocument/definition', params: { textDocument: { uri }, position: after(at(0, 'GOTO'), 5) } }, null],
  ];
  const pieces = cases.map(([body]) => frame(body));
  const expected = cases.filter(([, code]) => code !== undefined);
  // Every response (the publications of diagnostics come between them).
  const isResponse = (m) => !m.method;
  const { messages, exit } = await raw(pieces, (ms) => ms.filter(isResponse).length === expected.length);
  const responses = messages.filter(isResponse);
  assert.deepEqual(responses.map((m) => (m.error ? m.error.code : null)), expected.map(([, code]) => code));
  assert.equal(responses.find((m) => m.id === 13).result.length, 3);
  assert.deepEqual(responses.find((m) => m.id === 14).result, []);
  assert.equal(responses.at(-1).result.range.start.line, 1);
  assert.equal(exit.signal, null);
});

test('a Content-Length above the limit is refused at once, and its body skipped', async () => {
  const huge = 65 * 1024 * 1024;
  const s = rawServer();
  s.send(frame(initialize), Buffer.from(`Content-Length: ${huge}\r\n\r\n`));
  // The refusal comes before any byte of the body has been sent.
  const [, refusal] = await s.until(2);
  assert.equal(refusal.error.code, -32600);
  assert.match(refusal.error.message, /too large/);
  // The body is read past, and the next message is served.
  s.send(Buffer.alloc(huge, 32), frame({ jsonrpc: '2.0', id: 9, method: 'shutdown' }));
  const [, , done] = await s.until(3);
  assert.deepEqual(done, { jsonrpc: '2.0', id: 9, result: null });
  assert.deepEqual(await s.close(), { code: 0, signal: null });
});

test('a body cut short by the end of input ends the server cleanly', async () => {
  const { messages, exit } = await raw([frame(initialize), Buffer.from('Content-Length: 100\r\n\r\n{"jsonrpc"')], 1);
  assert.equal(messages[0].id, 0);
  assert.deepEqual(exit, { code: 1, signal: null });
});

test('framing faults: the stream stays in step, and ids that are no integer or string are refused', async () => {
  const hover = (id) => ({ jsonrpc: '2.0', id, method: 'textDocument/hover', params: { textDocument: { uri }, position: { line: 0, character: 12 } } });
  const body = (m) => Buffer.from(JSON.stringify(m));
  const withHeader = (header, m) => Buffer.concat([Buffer.from(header), body(m)]);
  const cases = [
    // [what is sent, the error codes of the responses it gets (null: a result)]
    [frame(initialize), [null]],
    [frame(opened), []],
    // A line without a colon after a good Content-Length: refused, its body (a request) skipped.
    [withHeader(`Content-Length: ${body(hover(20)).length}\r\nno colon here\r\n\r\n`, hover(20)), [-32700]],
    [frame(hover(21)), [null]],
    // Two Content-Lengths that differ: refused; reading goes on at the next message.
    [withHeader(`Content-Length: 3\r\nContent-Length: ${body(hover(22)).length}\r\n\r\n`, hover(22)), [-32700]],
    [frame(hover(23)), [null]],
    // The same length twice is no fault.
    [withHeader(`Content-Length: ${body(hover(24)).length}\r\ncontent-length: ${body(hover(24)).length}\r\n\r\n`, hover(24)), [null]],
    // Ids that are objects, fractions, booleans or null: refused, and not carried out (a shutdown
    // would make every later request fail).
    [frame({ jsonrpc: '2.0', id: { a: 1 }, method: 'shutdown' }), [-32600]],
    [frame('{"jsonrpc": "2.0", "id": 1.5, "method": "shutdown"}'), [-32600]],
    [frame({ jsonrpc: '2.0', id: true, method: 'shutdown' }), [-32600]],
    [frame({ jsonrpc: '2.0', id: null, method: 'shutdown' }), [-32600]],
    [frame(hover(25)), [null]],
    // A change past the end of the text: refused, and the text stays as it was. A notification
    // gets no response: the user is told.
    [frame({ jsonrpc: '2.0', method: 'textDocument/didChange', params: { textDocument: { uri, version: 2 }, contentChanges: [
      { range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, text: 'X' },
      { range: { start: { line: 99, character: 0 }, end: { line: 99, character: 1 } }, text: 'LINE' }] } }), []],
    [frame({ jsonrpc: '2.0', id: 26, method: 'textDocument/documentSymbol', params: { textDocument: { uri } } }), [null]],
  ];
  const want = cases.flatMap(([, codes]) => codes);
  const isResponse = (m) => !m.method;
  const { messages } = await raw(cases.map(([bytes]) => bytes), (ms) => ms.filter(isResponse).length === want.length);
  const responses = messages.filter(isResponse);
  assert.deepEqual(responses.map((m) => (m.error ? m.error.code : null)), want, JSON.stringify(responses));
  assert.deepEqual(responses.filter((m) => !m.error).map((m) => m.id), [0, 21, 23, 24, 25, 26]);
  assert.ok(responses.filter((m) => m.error).every((m) => m.id === null));
  assert.deepEqual(messages.filter((m) => m.method === 'window/showMessage').map((m) => m.params),
    [{ type: 1, message: 'zuvls: a change was not made: position past the end of the document' }]);
  // The symbols of the text as it was opened: the first change of the refused notification was
  // taken back.
  assert.equal(responses.at(-1).result.length, 3);
  assert.equal(responses.at(-1).result[0].range.start.character, 0);
});

test('parameters missing or of the wrong type are answered in the server\'s own words', async () => {
  const request = (id, method, params) => frame({ jsonrpc: '2.0', id, method, params });
  const cases = [
    // [method, params, the message of the error]
    ['callHierarchy/incomingCalls', {}, 'invalid params: "item" is missing'],
    ['callHierarchy/outgoingCalls', { item: { uri, data: {} } }, 'invalid params: "number" is missing'],
    ['textDocument/hover', { textDocument: { uri }, position: 7 }, 'invalid params: "position" must be an object'],
    ['textDocument/hover', { textDocument: { uri: 3 }, position: { line: 0, character: 0 } }, 'invalid params: "uri" must be a string'],
    ['textDocument/hover', { textDocument: { uri }, position: { line: 0.5, character: 0 } }, 'invalid params: "line" must be an integer of at most 2^62'],
    ['textDocument/rename', { textDocument: { uri }, position: { line: 0, character: 12 }, newName: 5 }, 'invalid params: "newName" must be a string'],
    ['textDocument/selectionRange', { textDocument: { uri }, positions: {} }, 'invalid params: "positions" must be an array'],
    ['textDocument/codeAction', { textDocument: { uri }, range: { start: { line: 0, character: 0 } } }, 'invalid params: "end" is missing'],
    ['textDocument/references', { textDocument: { uri }, position: { line: 0, character: 12 }, context: 1 }, 'invalid params: a member of the wrong type'],
  ];
  const { messages } = await raw([frame(initialize), frame(opened), ...cases.map(([method, params], i) => request(i + 1, method, params))],
    (ms) => ms.filter((m) => !m.method).length === cases.length + 1);
  const errors = messages.filter((m) => !m.method && m.id > 0);
  assert.deepEqual(errors.map((m) => [m.error.code, m.error.message]), cases.map(([, , message]) => [-32602, message]));
});

for (const size of ['99999999999', '9'.repeat(40)]) {
  test(`a Content-Length of ${size.length} digits is refused as too large`, async () => {
    const { messages } = await raw([frame(initialize), Buffer.from(`Content-Length: ${size}\r\n\r\n{}`)], 2);
    assert.equal(messages[1].error.code, -32600);
    assert.match(messages[1].error.message, /too large/);
  });
}
