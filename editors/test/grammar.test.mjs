// The grammar over every example program: no text is marked as not zuv, none but white space
// goes without a scope of its own, and the numerals after LINE NUMBER and GOTO carry their
// roles. (The annotated samples in grammar/ check single tokens.)
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const editors = fileURLToPath(new URL('..', import.meta.url));
const examples = join(editors, '..', 'examples');

async function loadGrammar() {
  const wasm = readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async () =>
      vsctm.parseRawGrammar(readFileSync(join(editors, 'zuv.tmLanguage.json'), 'utf8'), 'zuv.tmLanguage.json'),
  });
  return registry.loadGrammar('source.zuv');
}

// The tokens of a text: { text, scopes } with the scope names innermost last.
function tokenize(grammar, source) {
  const tokens = [];
  let stack = vsctm.INITIAL;
  for (const line of source.split('\n')) {
    const r = grammar.tokenizeLine(line, stack);
    for (const t of r.tokens) tokens.push({ text: line.slice(t.startIndex, t.endIndex), scopes: t.scopes });
    stack = r.ruleStack;
  }
  return tokens;
}

test('the examples have no text that is not zuv, and numerals carry their roles', async () => {
  const grammar = await loadGrammar();
  const files = readdirSync(examples).filter((f) => f.endsWith('.zuv'));
  assert.ok(files.length >= 4, `examples in ${examples}`);
  for (const file of files) {
    const source = readFileSync(join(examples, file), 'utf8');
    const roles = { 'line-number': 0, 'goto-target': 0 };
    for (const { text, scopes } of tokenize(grammar, source)) {
      const inner = scopes[scopes.length - 1];
      assert.ok(!inner.startsWith('invalid'), `${file}: "${text}" is marked ${inner}`);
      // Only white space goes without a scope of its own.
      if (text.trim() !== '') assert.notEqual(inner, 'source.zuv', `${file}: "${text}" has no scope`);
      const role = /^constant\.numeric\.([a-z-]+)\.zuv$/.exec(inner);
      if (role && role[1] in roles) roles[role[1]]++;
    }
    const lines = source.match(/LINE\s*NUMBER/g).length;
    assert.ok(roles['line-number'] >= lines, `${file}: ${roles['line-number']} line-number digits, ${lines} lines`);
    assert.ok(roles['goto-target'] > 0, `${file}: no GOTO target`);
  }
});

// The grammar is made from keywords.def: each keyword of that list, alone and split by white
// space, is zuv to it, and nothing but the listed keywords is.
test('every keyword of the one list, and only those, is a keyword', async () => {
  const grammar = await loadGrammar();
  const listed = [...readFileSync(join(editors, '..', 'keywords.def'), 'utf8')
    .matchAll(/^ZUV_KEYWORD\((\w+)\)$/gm)].map((m) => m[1]);
  assert.equal(listed.length, 24);
  const invalid = (source) => tokenize(grammar, source)
    .filter(({ text }) => text.trim() !== '')
    .filter(({ scopes }) => scopes[scopes.length - 1].startsWith('invalid') || scopes.length === 1)
    .map(({ text }) => text);
  for (const word of listed) {
    assert.deepEqual(invalid(word), [], word);
    assert.deepEqual(invalid(word.split('').join(' ')), [], `${word} split`);
  }
  // A word that is no keyword (a listed one with a letter changed) is marked.
  for (const word of ['ZERA', 'LINX', 'PRINX'])
    assert.notDeepEqual(invalid(word), [], word);
});
