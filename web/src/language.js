// Keyword highlighting for zuv source. The numbers of lines and jump targets, the numbers of
// variables and the other digits get their own colours. (The language also allows white space
// inside a keyword; such a split keyword is simply not coloured.)
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags } from '@lezer/highlight';
// The one list of the keywords (web/build.mjs loads it as text).
import keywordList from '../../keywords.def';

const keywords = [...keywordList.matchAll(/^ZUV_KEYWORD\((\w+)\)$/gm)].map((m) => m[1]);
const word = new RegExp(`^(${keywords.join('|')})`);

const zuvLanguage = StreamLanguage.define({
  name: 'zuv',
  // digits: what the next ZERO and ONE tokens are ('label' after LINE NUMBER and GOTO,
  // 'variable' after VARIABLE, 'number' otherwise).
  startState: () => ({ digits: 'number' }),
  token(stream, state) {
    if (stream.eatSpace()) return null;
    const m = stream.match(word);
    if (!m) {
      stream.next();
      return 'invalid';
    }
    const w = m[0];
    if (w === 'ZERO' || w === 'ONE') return state.digits === 'number' ? 'number' : state.digits;
    state.digits = w === 'NUMBER' || w === 'GOTO' ? 'label' : w === 'VARIABLE' ? 'variable' : 'number';
    if (w === 'NAND' || w === 'EQUALS') return 'operator';
    if (w === 'VARIABLE') return 'variable';
    return 'keyword';
  },
  tokenTable: {
    label: tags.labelName,
    variable: tags.variableName,
  },
});

const zuvHighlight = HighlightStyle.define([
  { tag: tags.keyword, class: 'tok-keyword' },
  { tag: tags.number, class: 'tok-number' },
  { tag: tags.labelName, class: 'tok-label' },
  { tag: tags.variableName, class: 'tok-variable' },
  { tag: tags.operator, class: 'tok-operator' },
  { tag: tags.invalid, class: 'tok-invalid' },
]);

export function zuv() {
  return [zuvLanguage, syntaxHighlighting(zuvHighlight)];
}
