// The history of the chosen variable (every write of it in the run's known past, oldest first,
// each a way to go to that moment) and the tree of where its value came from, as the module
// answers them; the page only draws them, as text.
const count = (n) => Math.round(n).toLocaleString('en-US');
const $ = (id) => document.getElementById(id);

export const subjectName = (s) => (s === 'jump' ? 'the jump register' : `v${s}`);
const valueText = (v) => (!v || v.kind === 'unassigned' ? 'unassigned' : v.kind === 'address' ? `&v${v.value}` : v.value);

function goButton(label, time, onGo) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.addEventListener('click', () => onGo(time));
  return b;
}

export class HistoryView {
  // onGo(time): put the run at that moment.
  constructor(onGo) {
    this.onGo = onGo;
    this.clear(null);
  }

  // A new listing for subject (or none).
  clear(subject) {
    this.subject = subject;
    this.writes = [];
    this.done = false;
    this.full = false;
    this.scannedTo = 0;
    $('more-writes').hidden = true;
    $('history').textContent = '';
    $('origin').textContent = '';
    $('history-count').textContent = '';
    $('history-subject').textContent = subject === null ? 'a variable' : subjectName(subject);
    $('history-help').hidden = subject !== null;
    $('timeline-writes').textContent = '';
  }

  // A piece of the listing: { writes, done, full, scannedTo }; a full listing (the module lists a
  // bounded number of writes at a time) goes on from scannedTo when asked.
  add(piece) {
    const list = $('history');
    for (const w of piece.writes) {
      const item = document.createElement('li');
      item.dataset.time = String(w.time);
      const how = w.kind === 'read' ? `read bit ${w.input?.bit} of input byte ${w.input?.byte}` :
        w.kind === 'marked' ? 'made a bit by being read' : 'assigned';
      item.append(goButton(`after ${count(w.time)} lines`, w.time, this.onGo),
        `, line ${w.line}: ${valueText(w.before)} → ${valueText(w.after)} (${how}; ${w.statement})`);
      list.append(item);
      if (this.writes.length < 1000) {
        const tick = document.createElement('option');
        tick.value = String(w.time);
        $('timeline-writes').append(tick);
      }
      this.writes.push(w);
    }
    this.done = piece.done;
    this.full = piece.full;
    this.scannedTo = piece.scannedTo;
    $('more-writes').hidden = !this.full;
    this.showCount();
  }

  showCount() {
    const n = this.writes.length;
    let text = `${count(n)} ${n === 1 ? 'write' : 'writes'}`;
    if (this.full) text += `, up to ${count(this.scannedTo)} lines (more follow)`;
    else if (!this.done) text += ' so far';
    $('history-count').textContent = text;
  }

  // Marks the write that made the value the run holds at `time` (the latest before it).
  markNow(time) {
    let low = 0;
    let high = this.writes.length; // the writes before `time` are [0, low)
    while (low < high) {
      const mid = (low + high) >> 1;
      if (this.writes[mid].time < time) low = mid + 1;
      else high = mid;
    }
    const list = $('history');
    list.querySelector('li.now')?.classList.remove('now');
    const item = low > 0 ? list.children[low - 1] : null;
    if (!item) return;
    item.classList.add('now');
    const view = list.parentElement;
    const top = item.offsetTop - view.offsetTop;
    if (top < view.scrollTop || top + item.offsetHeight > view.scrollTop + view.clientHeight) {
      view.scrollTop = top - view.clientHeight / 2; // the list alone scrolls, not the page
    }
  }

  // The origin: { complete, steps: [{ kind, role, subject, value, writes, source, parent }] }, drawn
  // as nested lists, the root first.
  showOrigin(origin) {
    const root = $('origin');
    root.textContent = '';
    const lists = [];
    origin.steps.forEach((step, i) => {
      const item = document.createElement('li');
      this.describe(step, item);
      const parent = step.parent === null || step.parent === undefined || step.parent < 0 ? null : lists[step.parent];
      let list = root;
      if (parent) {
        if (!parent.list) {
          parent.list = document.createElement('ul');
          parent.item.append(parent.list);
        }
        list = parent.list;
      }
      list.append(item);
      lists[i] = { item, list: null };
    });
    if (!origin.complete) {
      const item = document.createElement('li');
      item.textContent = '… (the tree goes on: only its first steps are shown)';
      root.append(item);
    }
  }

  describe(step, item) {
    const who = step.subject === null || step.subject === undefined ? '' : `${subjectName(step.subject)} = `;
    const role = step.role === 'pointer' ? ' (as the address it holds)' : '';
    const writes = step.writes || [];
    const made = writes[writes.length - 1];
    const value = valueText(step.value);
    const input = writes.find((w) => w.input)?.input;
    const text = {
      written: () => `${who}${value}${role}`,
      input: () => `${who}${value}${role}: bit ${input?.bit} of input byte ${input?.byte}`,
      literal: () => `the literal ${value}${role}`,
      unassigned: () => `${who}${value}${role}: ${subjectName(step.source ?? step.subject)} was never assigned`,
      beforeHistory: () => `${who}${value}${role}: set before the run's history begins`,
      notFollowed: () => `${who}${value}${role}: not followed further`,
      interrupted: () => `${who}${value}${role}: the search was cut short`,
    }[step.kind] || (() => `${who}${value}${role}`);
    item.append(text());
    if (made) {
      const copies = writes.length > 1 ? `, copied ${writes.length - 1} ${writes.length === 2 ? 'time' : 'times'}` : '';
      item.append(`: from line ${made.line}${copies}, `,
        goButton(`after ${count(made.time)} lines`, made.time, this.onGo), ` (${made.statement})`);
    }
  }
}
