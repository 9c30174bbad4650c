// <zuv-playground>, the web component (zuv-playground.js): a runnable zuv program on a page.

/** What a `zuv-end` event carries. */
export interface ZuvEndDetail {
  status: 'done' | 'error' | 'stopped';
  /** The bytes the program wrote. */
  output: Uint8Array;
  /** The message as the zuv command prints it, or null. */
  message: string | null;
}

/** Attributes: program (else the element's text), input, input-format ('text' or 'hex'), readonly. */
export declare class ZuvPlayground extends HTMLElement {
  /** The program in the editor. */
  program: string;
  /** Runs the program with the input; a run going on is stopped first. */
  run(): void;
  stop(): void;
}

declare global {
  interface HTMLElementTagNameMap {
    'zuv-playground': ZuvPlayground;
  }
  interface HTMLElementEventMap {
    'zuv-end': CustomEvent<ZuvEndDetail>;
  }
}
