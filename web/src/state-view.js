// The state panel of a run (the registers and a row per variable the program names), and what
// changed between two states, in words for the page's live region.
const count = (n) => Math.round(n).toLocaleString('en-US');
const $ = (id) => document.getElementById(id);

// How a variable reads aloud: "1", "unassigned", "the address of v5".
function spoken(v) {
  if (!v || v.kind === 'unassigned') return 'unassigned';
  return v.kind === 'address' ? `the address of v${v.value}` : v.value;
}

// The changes from one state to the next, in words: "v3 changed from 0 to 1", at most `most`
// of them and how many more.
export function changesInWords(before, after, most = 5) {
  if (!before || !after) return '';
  const old = new Map(before.variables.map((v) => [v.variable, v]));
  const said = [];
  if (before.jump !== after.jump) said.push(`the jump register changed from ${before.jump} to ${after.jump}`);
  for (const v of after.variables) {
    const was = old.get(v.variable);
    if (was && was.kind === v.kind && was.value === v.value) continue;
    said.push(`v${v.variable} changed from ${spoken(was)} to ${spoken(v)}`);
  }
  if (!said.length) return 'Nothing changed.';
  const more = said.length > most ? `, and ${said.length - most} more` : '';
  const text = said.slice(0, most).join('; ') + more;
  return `${text.replace(/^the /, 'The ')}.`;
}

// Shows a state (or clears the panel for null); onPointer(variable) follows an address;
// onChoose(variable) chooses the variable whose history shows, `chosen` now.
export function showState(state, onPointer, onChoose = () => {}, chosen = null) {
  const table = $('state');
  table.textContent = '';
  $('current-line').textContent = state && state.line !== null ? state.line : '';
  $('jump-register').textContent = state ? String(state.jump) : '';
  $('input-position').textContent = state ? `${count(state.bytesRead)} bytes read` : '';
  if (!state) return;
  const values = new Map(state.variables.map((v) => [v.variable, v]));
  for (const v of state.variables) {
    const row = document.createElement('tr');
    row.dataset.variable = v.variable;
    row.dataset.kind = v.kind;
    row.dataset.value = v.value;
    const name = document.createElement('th');
    name.scope = 'row';
    const choose = document.createElement('button');
    choose.type = 'button';
    choose.className = 'choose';
    choose.textContent = `v${v.variable}`;
    choose.setAttribute('aria-pressed', String(chosen === v.variable));
    choose.title = `the history of v${v.variable}`;
    choose.addEventListener('click', () => onChoose(v.variable));
    name.append(choose);
    const kind = document.createElement('td');
    kind.textContent = v.kind;
    const value = document.createElement('td');
    if (v.kind === 'address') {
      // A pointer: where it points, and what is there; a click shows that variable's row.
      const link = document.createElement('button');
      link.type = 'button';
      link.className = 'pointer';
      link.textContent = `&v${v.value}`;
      link.addEventListener('click', () => onPointer(v.value));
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

export function showVariable(number) {
  const row = $('state').querySelector(`tr[data-variable="${CSS.escape(number)}"]`);
  if (!row) return;
  for (const r of $('state').querySelectorAll('tr.target')) r.classList.remove('target');
  row.classList.add('target');
  row.scrollIntoView({ block: 'nearest' });
}
