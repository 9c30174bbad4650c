// The four kinds of compute-bound program that bench/kinds_bench.cc times natively, generated
// here in the same shapes for the playground's measurements and tests: gate arithmetic
// counting, a 32x32 multiplier of NAND gates, a pointer walking a ring of cells, and a sieve
// over cells reached by pointers. Each returns the program's text.

export function numeral(n) {
  return BigInt(n).toString(2).split('').map((d) => (d === '1' ? 'ONE' : 'ZERO')).join(' ');
}
const v = (n) => 'VARIABLE ' + numeral(n);
const bitText = (b) => (b ? 'ONE' : 'ZERO');
const nand = (a, b) => `${a} NAND ${b}`;
const paren = (x) => `OPEN PARENTHESIS ${x} CLOSE PARENTHESIS`;
const at = (p) => 'THE VALUE AT ' + v(p);
const beyond = (p) => 'THE VALUE BEYOND ' + v(p);

// Lines numbered from 1 in the order they are added; targets by labels defined before or after.
export class Source {
  constructor() {
    this.lines = [];
    this.labels = new Map();
  }
  label(name) {
    this.labels.set(name, this.lines.length + 1);
  }
  // A line going on to `next` ('' for the following line, 'end' for none, '#n' for line n
  // whether it exists or not).
  line(stmt, next = '') {
    this.lines.push([stmt, next, next]);
  }
  branch(stmt, ifZero, ifOne) {
    this.lines.push([stmt, ifZero, ifOne]);
  }
  target(name, i) {
    if (name === 'end') return '';
    if (name === '') return numeral(i + 2);
    if (name.startsWith('#')) return numeral(BigInt(name.slice(1)));
    if (!this.labels.has(name)) throw new Error(`no label ${name}`);
    return numeral(this.labels.get(name));
  }
  text() {
    return this.lines.map(([stmt, z, o], i) => {
      const zero = this.target(z, i), one = this.target(o, i);
      let s = `LINE NUMBER ${numeral(i + 1)} CODE ${stmt}`;
      if (zero === one) {
        if (zero) s += ` GOTO ${zero}`;
      } else {
        if (zero) s += ` GOTO ${zero} IF THE JUMP REGISTER IS ZERO`;
        if (one) s += ` GOTO ${one} IF THE JUMP REGISTER IS ONE`;
      }
      return s + '\n';
    }).join('');
  }
}

function xorGates(s, t, x, y, t0) {
  s.line(`${v(t0)} EQUALS ${nand(v(x), v(y))}`);
  s.line(`${v(t0 + 1)} EQUALS ${nand(v(x), v(t0))}`);
  s.line(`${v(t0 + 2)} EQUALS ${nand(v(y), v(t0))}`);
  s.line(`${v(t)} EQUALS ${nand(v(t0 + 1), v(t0 + 2))}`);
}

// Adds one to the n-bit counter at first.. with a ripple carry of gates; goes to `done` at the
// first bit that takes no carry, and on overflow to the line after.
export function increment(s, first, n, scratch, done) {
  const carry = scratch, t = scratch + 1, u = scratch + 2, w = scratch + 3;
  s.line(`${v(carry)} EQUALS ONE`);
  for (let i = 0; i < n; ++i) {
    const b = first + i;
    s.line(`${v(t)} EQUALS ${nand(v(b), v(carry))}`);
    s.line(`${v(u)} EQUALS ${nand(v(b), v(t))}`);
    s.line(`${v(w)} EQUALS ${nand(v(carry), v(t))}`);
    s.line(`${v(b)} EQUALS ${nand(v(u), v(w))}`);
    s.line(`${v(carry)} EQUALS ${nand(v(t), v(t))}`);
    s.branch(`THE JUMP REGISTER EQUALS ${v(carry)}`, done, '');
  }
}

export function printVar(s, x, name) {
  s.branch(`THE JUMP REGISTER EQUALS ${x}`, `${name}:0`, `${name}:1`);
  s.label(`${name}:1`);
  s.line('PRINT ONE', `${name}:done`);
  s.label(`${name}:0`);
  s.line('PRINT ZERO');
  s.label(`${name}:done`);
}

export function gateCounter(n) {
  const s = new Source();
  s.label('top');
  increment(s, 0, n, 100, 'top');
  for (let i = 0; i < n; ++i) printVar(s, v(i), `p${i}`);
  s.line('PRINT ONE', 'end');
  return s.text();
}

export function multiplier(rounds, a0 = 0x9e3779b9, b0 = 0x7f4a7c15) {
  const A = 1000, B = 1100, S = 1200, PP = 1300, C = 2, T = 3, counter = 20, counterScratch = 40;
  const roundBits = Math.log2(rounds);
  if (!Number.isInteger(roundBits)) throw new Error('rounds: a power of two');
  const s = new Source();
  for (let i = 0; i < 32; ++i) {
    s.line(`${v(A + i)} EQUALS ${bitText((a0 >>> i) & 1)}`);
    s.line(`${v(B + i)} EQUALS ${bitText((b0 >>> i) & 1)}`);
  }
  for (let i = 0; i < roundBits; ++i) s.line(`${v(counter + i)} EQUALS ZERO`);
  s.label('round');
  for (let j = 0; j < 32; ++j) {
    for (let i = 0; i < 32; ++i) {
      const pp = PP + 32 * j + i;
      s.line(`${v(pp)} EQUALS ${nand(v(A + i), v(B + j))}`);
      s.line(`${v(pp)} EQUALS ${nand(v(pp), v(pp))}`);
    }
  }
  for (let i = 0; i < 32; ++i) s.line(`${v(S + i)} EQUALS ${v(PP + i)}`);
  s.line(`${v(S + 32)} EQUALS ZERO`);
  for (let j = 1; j < 32; ++j) {
    s.line(`${v(C)} EQUALS ZERO`);
    for (let i = 0; i < 32; ++i) {
      const x = S + j + i, y = PP + 32 * j + i;
      const n1 = T, s1 = T + 1, n4 = T + 2, n5 = T + 3, n6 = T + 4;
      s.line(`${v(n1)} EQUALS ${nand(v(x), v(y))}`);
      s.line(`${v(s1)} EQUALS ${nand(paren(nand(v(x), v(n1))), paren(nand(v(y), v(n1))))}`);
      s.line(`${v(n4)} EQUALS ${nand(v(s1), v(C))}`);
      s.line(`${v(n5)} EQUALS ${nand(v(s1), v(n4))}`);
      s.line(`${v(n6)} EQUALS ${nand(v(C), v(n4))}`);
      s.line(`${v(x)} EQUALS ${nand(v(n5), v(n6))}`);
      s.line(`${v(C)} EQUALS ${nand(v(n4), v(n1))}`);
    }
    s.line(`${v(S + j + 32)} EQUALS ${v(C)}`);
  }
  for (let i = 0; i < 32; ++i) {
    s.line(`${v(B + i)} EQUALS ${v(A + i)}`);
    xorGates(s, A + i, S + i, S + 32 + i, T);
  }
  increment(s, counter, roundBits, counterScratch, 'round');
  for (let i = 0; i < 64; ++i) printVar(s, v(S + i), `p${i}`);
  s.line('PRINT ONE', 'end');
  return s.text();
}

// A small deterministic generator (xorshift32), for the places and bits of the ring.
function generator(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x;
  };
}

export function pointerRing(n, lapBits, seed = 7) {
  const P = 1, X = 2, counter = 10, counterScratch = 30, base = 1000;
  const rng = generator(seed);
  const place = Array.from({ length: n }, (_, i) => i);
  for (let i = n - 1; i > 1; --i) {
    const j = 1 + (rng() % i);
    [place[i], place[j]] = [place[j], place[i]];
  }
  const s = new Source();
  for (let k = 0; k < n; ++k) {
    const cell = base + 3 * place[k], next = base + 3 * place[(k + 1) % n];
    s.line(`${v(cell)} EQUALS ${bitText(rng() & 1)}`);
    s.line(`${v(cell + 1)} EQUALS ${bitText(k === 0)}`);
    s.line(`${v(cell + 2)} EQUALS THE ADDRESS OF ${v(next)}`);
  }
  for (let i = 0; i < lapBits; ++i) s.line(`${v(counter + i)} EQUALS ZERO`);
  s.line(`${v(X)} EQUALS ZERO`);
  s.line(`${v(P)} EQUALS THE ADDRESS OF ${v(base + 3 * place[0])}`);
  const step = `${v(P)} EQUALS THE VALUE BEYOND ${paren('THE ADDRESS OF ' + beyond(P))}`;
  s.label('visit');
  const d = at(P), x = v(X);
  s.line(`${x} EQUALS ${nand(paren(nand(d, paren(nand(d, x)))), paren(nand(x, paren(nand(d, x)))))}`);
  s.line(`${at(P)} EQUALS ${x}`);
  s.branch(`THE JUMP REGISTER EQUALS ${beyond(P)}`, '', 'lap');
  s.label('step');
  s.line(step, 'visit');
  s.label('lap');
  increment(s, counter, lapBits, counterScratch, 'step');
  s.label('print');
  printVar(s, at(P), 'p');
  s.line(step);
  s.branch(`THE JUMP REGISTER EQUALS ${beyond(P)}`, 'print', 'end');
  return s.text();
}

export function sieve(n) {
  const P = 1, Q = 2, R = 3, base = 1000;
  const cell = (k) => base + 3 * k;
  const stepOf = (p) => `${v(p)} EQUALS THE ADDRESS OF THE VALUE BEYOND ` +
    paren('THE ADDRESS OF THE VALUE BEYOND ' + paren('THE ADDRESS OF ' + beyond(p)));
  const endOf = (p) => 'THE JUMP REGISTER EQUALS THE VALUE BEYOND ' + paren('THE ADDRESS OF ' + beyond(p));
  const s = new Source();
  for (let k = 0; k <= n; ++k) {
    s.line(`${v(cell(k))} EQUALS ZERO`);
    s.line(`${v(cell(k) + 1)} EQUALS ZERO`);
    s.line(`${v(cell(k) + 2)} EQUALS ${bitText(k === n)}`);
  }
  s.line(`${v(P)} EQUALS THE ADDRESS OF ${v(cell(2))}`);
  s.label('candidate');
  s.branch(endOf(P), '', 'print');
  s.branch(`THE JUMP REGISTER EQUALS ${at(P)}`, '', 'advance');
  s.line(`${beyond(P)} EQUALS ONE`);
  s.line(`${v(Q)} EQUALS ${v(P)}`);
  s.label('restart');
  s.line(`${v(R)} EQUALS THE ADDRESS OF ${v(cell(0))}`);
  s.label('inner');
  s.line(stepOf(Q));
  s.line(stepOf(R));
  s.branch(endOf(Q), '', 'struck');
  s.branch(`THE JUMP REGISTER EQUALS ${beyond(R)}`, 'inner', '');
  s.line(`${at(Q)} EQUALS ONE`, 'restart');
  s.label('struck');
  s.line(`${beyond(P)} EQUALS ZERO`);
  s.label('advance');
  s.line(stepOf(P), 'candidate');
  s.label('print');
  s.line(`${v(P)} EQUALS THE ADDRESS OF ${v(cell(2))}`);
  s.label('next');
  s.branch(endOf(P), '', 'end');
  printVar(s, at(P), 'p');
  s.line(stepOf(P), 'next');
  return s.text();
}
