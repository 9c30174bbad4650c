// The zuv module: the interpreter as WebAssembly. Programs (their UTF-8 source text) and input
// are bytes.

/** Where a run failed: a parse failure at a place in the source, or a failing line. */
export interface ZuvFailure {
  /** The message as the zuv command prints it. */
  message: string;
  kind: 'parse' | 'run';
  /** The source line (from 1): of the failure, or where the failing zuv line begins. */
  line: number;
  /** The column in characters (from 1). */
  column: number;
  /** The byte offset just past the place. */
  offset: number;
}

/** The result of `Zuv.run`. */
export interface ZuvResult {
  /** 'limit': maxLines lines ran and the program goes on. */
  status: 'done' | 'error' | 'limit';
  /** The bytes written (after 'done', the last one completed with 0 bits). */
  output: Uint8Array;
  /** The message as the zuv command prints it, or null. */
  error: string | null;
  failure: ZuvFailure | null;
  linesExecuted: number;
  bytesRead: number;
  /** Of linesExecuted, the lines that ran in WebAssembly generated for the program. */
  tierLines: number;
}

export type ZuvRunStatus = 'running' | 'done' | 'error';

/** A run that goes forward in slices of lines (`Zuv.start`). */
export interface ZuvRun {
  status: ZuvRunStatus;
  /** Runs at most maxLines more lines (0, none or Infinity: until the run is over); a negative
   *  or NaN budget throws a RangeError. */
  continue(maxLines?: number): ZuvRunStatus;
  /** The output bytes written since the last call. */
  takeOutput(): Uint8Array;
  /** The output byte being built: count bits, the first of them the highest of bits. */
  pendingBits(): { count: number; bits: number };
  linesExecuted(): number;
  bytesRead(): number;
  /** Of linesExecuted(), the lines that ran in WebAssembly generated for the program. */
  tierLines(): number;
  /** After status 'error', where and why; otherwise null. */
  failure(): ZuvFailure | null;
  /** Gives the run's memory back; the run is unusable afterwards. */
  free(): void;

  // ---- Debugging (line numbers, variable numbers and addresses are decimal strings) ----
  /** The lines to stop before, in place of the ones set before. */
  setBreakpoints(lines: string[]): void;
  /** Whether the last continue stopped before a line with a breakpoint. */
  atBreakpoint(): boolean;
  /** The state between slices; line is null once the run is over. The variables are the ones
   *  the program names, in increasing order. */
  state(): ZuvState;
  /** How often each line ran (a run started with { debug: true, count: true }; {} without count). */
  lineCounts(): Record<string, number>;
  /** Going back (a run started with { debug: true }), also after the run ended or failed;
   *  either leaves the run 'running'. */
  canStepBack(): boolean;
  stepBack(lines?: number): ZuvRunStatus;
  /** Back to the last breakpoint passed, or to the start: true when at a breakpoint. */
  reverseContinue(): boolean;

  // ---- Time, history and origins (a run started with { debug: true }) ----
  // A moment is a number of lines executed: the state after that many lines, before the next
  // one runs. A subject is a variable's number as a decimal string ('5'), or 'jump'.
  /** The moment the run stands at (linesExecuted()). */
  time(): number;
  /** The earliest moment going back reaches (0 unless the run's past was cut). */
  historyStart(): number;
  /** The furthest moment the run has reached. */
  frontier(): number;
  /** Puts the run at moment t, back or forward (forward past the frontier it runs on in this one
   *  call, with no stop, to t or the end); a t that is no moment throws a RangeError. */
  gotoTime(t: number): ZuvRunStatus;
  /** The latest write of the subject before `before` (default: now), in the known past. */
  previousWrite(subject: string, before?: number): ZuvWrite | null;
  /** The earliest write at or after `from` (default: now), up to the frontier. */
  nextWrite(subject: string, from?: number): ZuvWrite | null;
  /** The writes of the subject in [from, to) (default: the whole known past), oldest first, in
   *  pieces; at most `most` (default 10000; 0: no limit). One listing at a time per run. */
  history(subject: string, from?: number, to?: number, most?: number): ZuvHistoryListing;
  /** Why the subject holds its value at moment `at` (default now), followed `depth` steps
   *  (default 8) and `most` steps in all (default 256); an `at` outside the known past
   *  (historyStart() to frontier()) throws a RangeError. */
  origin(subject: string, options?: { at?: number; depth?: number; most?: number }): ZuvOrigin;
}

/** A value as the state shows it: the bit ('0', '1'), the address in decimal, or ''. */
export interface ZuvValue {
  kind: 'unassigned' | 'bit' | 'address';
  value: string;
}

/** One write of a subject: an assignment (or THE JUMP REGISTER EQUALS), an unassigned variable
 *  made a bit 0 by being read ('marked'), or a READ into the jump register ('read'). */
export interface ZuvWrite {
  /** Lines executed before the writing line ran: gotoTime(time) stands before it. */
  time: number;
  line: string;
  kind: 'assigned' | 'marked' | 'read';
  /** The line's statement in the short form. */
  statement: string;
  before: ZuvValue;
  after: ZuvValue;
  /** A read: which byte of the input (from 0) and which bit of it (0: the most significant). */
  input?: { byte: number; bit: number };
}

/** A listing of writes, found by next() in pieces. */
export interface ZuvHistoryListing {
  /** The writes found by re-running about maxLines more lines of the past (default 2^20; 0:
   *  the rest); [] once done, or once another listing (or a new load) has ended this one. */
  next(maxLines?: number): ZuvWrite[];
  done: boolean;
  /** It stopped at `most` writes: a listing from scannedTo goes on. */
  full: boolean;
  /** Every write of the span before this moment has been listed. */
  scannedTo: number;
  count: number;
  free(): void;
}

/** A step of an origin: a value a subject held at a moment, and how it came to hold it. */
export interface ZuvOriginStep {
  /** 'written': a line computed it, and the steps under it are what that line read; 'input': a
   *  READ took it (the last write's input says which bit); 'literal': ZERO, ONE or an address
   *  written in a line; 'unassigned': never written since the run began; 'beforeHistory': not
   *  written since historyStart(); 'notFollowed': past the depth or the most steps. */
  kind: 'written' | 'input' | 'literal' | 'unassigned' | 'beforeHistory' | 'notFollowed' | 'interrupted';
  /** How the line above used it. */
  role: 'value' | 'operand' | 'pointer';
  /** A variable ('5'), 'jump', or null for a literal. */
  subject: string | null;
  value: ZuvValue;
  /** The moment it held the value. */
  at: number;
  /** The writes that brought the value, latest first: the subject's own, then, through copies
   *  (v5 = v4 after v4 = v3), each copied variable's; the last one computed the value. */
  writes: (Omit<ZuvWrite, 'before'> & { subject: string })[];
  /** 'unassigned' and 'beforeHistory': the subject never written, at the end of the copies. */
  source?: string;
  /** The index of the step above (the root's is 0, its own). */
  parent: number;
  depth: number;
}

export interface ZuvOrigin {
  /** The root first, then breadth first: a step's parent comes before it. */
  steps: ZuvOriginStep[];
  /** Nothing was left out (no 'notFollowed' or 'interrupted' step). */
  complete: boolean;
}

export interface ZuvVariable {
  variable: string;
  kind: 'unassigned' | 'bit' | 'address';
  /** The bit, the address held, or '' when unassigned. */
  value: string;
}

export interface ZuvState {
  line: string | null;
  jump: 0 | 1;
  bytesRead: number;
  /** The moment the run stands at, and the two ends of the known past (see time()). */
  time: number;
  historyStart: number;
  frontier: number;
  variables: ZuvVariable[];
}

/** What the language knows of a program's text; offsets are bytes of its UTF-8 text. */
export interface ZuvAnalysis {
  lines: { number: string; offset: number; length: number; statement: string; goto0: string | null;
    goto1: string | null }[];
  numerals: { from: number; to: number; value: string; kind: 'line' | 'goto' | 'variable' }[];
  variables: string[];
}

export interface ZuvStartOptions {
  /** A run for a debugger: it can go back (stepBack, reverseContinue). */
  debug?: boolean;
  /** With debug: count how often each line runs (lineCounts). */
  count?: boolean;
  /** false: only the interpreter, no WebAssembly generated for the program (the same run). */
  tier?: boolean;
}

/** How a run goes. */
export interface ZuvRunOptions {
  /** false: only the interpreter, no WebAssembly generated for the program (the same run). */
  tier?: boolean;
}

/** An instance of the module. */
export interface Zuv {
  /** One run in one call; maxLines 0 or none: no limit. */
  run(program: Uint8Array, input?: Uint8Array, maxLines?: number, options?: ZuvRunOptions): ZuvResult;
  /** A run in slices; free() it when done. */
  start(program: Uint8Array, input?: Uint8Array, options?: ZuvStartOptions): ZuvRun;
  /** What the language knows of a program's text, for an editor. */
  analyze(program: Uint8Array): ZuvAnalysis;
}

/** Options of the loader; none are needed, in node or in a browser. */
export interface ZuvOptions {
  /** The bytes of zuv.wasm, when the caller has them already. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Where to find a file of the module (zuv.wasm), given the folder of zuv.js. */
  locateFile?: (path: string, scriptDirectory: string) => string;
}

/** Loads the module and resolves to an instance. */
export declare function createZuv(options?: ZuvOptions): Promise<Zuv>;
export default createZuv;
