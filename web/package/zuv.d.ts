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
  /** With debug: count how often each line runs (lineCounts), which keeps to the interpreter. */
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
