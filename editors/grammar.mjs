// Writes zuv.tmLanguage.json, the TextMate grammar of zuv: `node grammar.mjs` after a change
// here; `node grammar.mjs --check` fails when the committed file differs from what this makes.
//
// White space may stand anywhere in zuv, even inside a keyword, and keywords need no
// separator, so every keyword is matched letter by letter with \s* between the letters and
// nothing marks the edge of a word. A numeral (line number, GOTO target, variable number)
// is a run of ZERO and ONE keywords; its rule ends where anything else begins.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// The keywords, from the one list of them.
const keywords = [...readFileSync(new URL('../keywords.def', import.meta.url), 'utf8')
  .matchAll(/^ZUV_KEYWORD\((\w+)\)$/gm)].map((m) => m[1]);

// A keyword, white space allowed between its letters.
const kw = (word) => {
  if (!keywords.includes(word)) throw new Error(`${word} is no keyword of keywords.def`);
  return word.split('').join('\\s*');
};
// Keywords in a row, white space allowed between and inside them.
const phrase = (...words) => words.map(kw).join('\\s*');
const digit = `${kw('ZERO')}|${kw('ONE')}`;
// Where a numeral ends: before anything that is neither white space nor a digit, on this
// text line or a later one (line ends are white space too).
const numeralEnd = `(?=\\S)(?!${digit})`;

const numeral = (role) => ({
  contentName: `meta.numeral.${role}.zuv`,
  end: numeralEnd,
  patterns: [{ match: digit, name: `constant.numeric.${role}.zuv` }],
});

const grammar = {
  $schema: 'https://raw.githubusercontent.com/martinring/tmlanguage/master/tmlanguage.json',
  name: 'zuv',
  scopeName: 'source.zuv',
  fileTypes: ['zuv'],
  patterns: [
    { include: '#line-header' },
    { include: '#goto' },
    { include: '#variable' },
    { include: '#phrases' },
    { include: '#bit' },
    { include: '#keyword' },
    { include: '#invalid' },
  ],
  repository: {
    // LINE NUMBER n CODE: the line's number, up to CODE.
    'line-header': {
      begin: phrase('LINE', 'NUMBER'),
      beginCaptures: { 0: { name: 'keyword.other.line.zuv' } },
      end: `(${kw('CODE')})|${numeralEnd}`,
      endCaptures: { 1: { name: 'keyword.other.code.zuv' } },
      contentName: 'meta.numeral.line-number.zuv',
      patterns: [{ match: digit, name: 'constant.numeric.line-number.zuv' }],
    },
    goto: {
      begin: kw('GOTO'),
      beginCaptures: { 0: { name: 'keyword.control.goto.zuv' } },
      ...numeral('goto-target'),
    },
    variable: {
      begin: kw('VARIABLE'),
      beginCaptures: { 0: { name: 'storage.type.variable.zuv' } },
      ...numeral('variable'),
    },
    phrases: {
      patterns: [
        { match: phrase('IF', 'THE', 'JUMP', 'REGISTER', 'IS'), name: 'keyword.control.conditional.zuv' },
        { match: phrase('THE', 'JUMP', 'REGISTER'), name: 'variable.language.jump-register.zuv' },
        { match: phrase('THE', 'ADDRESS', 'OF'), name: 'keyword.operator.address.zuv' },
        { match: `${phrase('THE', 'VALUE')}\\s*(?:${kw('AT')}|${kw('BEYOND')})`, name: 'keyword.operator.dereference.zuv' },
        { match: phrase('OPEN', 'PARENTHESIS'), name: 'punctuation.section.parens.begin.zuv' },
        { match: phrase('CLOSE', 'PARENTHESIS'), name: 'punctuation.section.parens.end.zuv' },
        { match: kw('NAND'), name: 'keyword.operator.logical.zuv' },
        { match: kw('EQUALS'), name: 'keyword.operator.assignment.zuv' },
        { match: `${kw('PRINT')}|${kw('READ')}`, name: 'keyword.other.io.zuv' },
      ],
    },
    // ZERO and ONE outside a numeral are bits.
    bit: { match: digit, name: 'constant.language.bit.zuv' },
    // A keyword on its own, as in a phrase broken across text lines.
    keyword: { match: keywords.map(kw).join('|'), name: 'keyword.other.zuv' },
    // Anything else is not zuv (lower case, punctuation, unknown words).
    invalid: { match: '\\S', name: 'invalid.illegal.zuv' },
  },
};

const path = fileURLToPath(new URL('zuv.tmLanguage.json', import.meta.url));
const text = JSON.stringify(grammar, null, 2) + '\n';
if (process.argv[2] === '--check') {
  if (readFileSync(path, 'utf8') !== text) {
    console.error('zuv.tmLanguage.json is not what grammar.mjs makes: run node editors/grammar.mjs');
    process.exit(1);
  }
} else {
  writeFileSync(path, text);
}
