// Programs for the playground's tests and measurements. The four kinds of compute-bound
// program that bench/kinds_bench.cc times natively come from the same generator as there
// (bench/kinds.h), printed by the built tests/kind_programs: gate arithmetic counting, a 32x32
// multiplier of NAND gates, a pointer walking a ring of cells, and a sieve over cells reached
// by pointers. Source and increment build the tests' own programs.
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';

const root = new URL('../..', import.meta.url).pathname;
// The program printer: KIND_PROGRAMS, or where the default build puts it.
const kindPrograms = process.env.KIND_PROGRAMS || join(root, 'build', 'tests', 'kind_programs');

function kind(...args) {
  const r = spawnSync(kindPrograms, args.map(String), { encoding: 'utf8', maxBuffer: 1 << 28 });
  if (r.error) throw new Error(`${kindPrograms}: ${r.error.message} (build it: cmake --build build --target kind_programs)`);
  if (r.status !== 0) throw new Error(`${kindPrograms} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

export const gateCounter = (bits) => kind('gate-counter', bits);
export const multiplier = (rounds) => kind('multiplier', rounds);
export const pointerRing = (cells, lapBits, seed = 7) => kind('pointer-ring', cells, lapBits, seed);
export const sieve = (cells) => kind('pointer-sieve', cells);

export function numeral(n) {
  return BigInt(n).toString(2).split('').map((d) => (d === '1' ? 'ONE' : 'ZERO')).join(' ');
}
const v = (n) => 'VARIABLE ' + numeral(n);
const nand = (a, b) => `${a} NAND ${b}`;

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
