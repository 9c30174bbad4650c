// What the tests of zuvls share: a server started with a client connection of the library that
// VS Code itself uses (vscode-languageserver-protocol on vscode-jsonrpc), and a server spoken to
// in raw bytes, for the input that no client would send. ZUVLS is the path of the built server.
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import lsp from 'vscode-languageserver-protocol/node';

export const ZUVLS = process.env.ZUVLS;
assert.ok(ZUVLS, 'set ZUVLS to the built zuvls');

export const uri = 'file:///work/test.zuv';
export const other = 'file:///work/other.zuv';

// A numeral: 5 is "ONE ZERO ONE".
export const num = (n) => n.toString(2).replace(/0/g, 'ZERO ').replace(/1/g, 'ONE ').trim();
export const line = (n, stmt, gotos = '') => `LINE NUMBER ${num(n)} CODE ${stmt}${gotos ? ' ' + gotos : ''}\n`;

// A server with a client connection; diagnostics are kept by version as they come.
export function start(capabilities = {}) {
  const child = spawn(ZUVLS, ['--stdio'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = lsp.createProtocolConnection(
    new lsp.StreamMessageReader(child.stdout),
    new lsp.StreamMessageWriter(child.stdin));
  const published = [];
  const waiters = [];
  connection.onNotification(lsp.PublishDiagnosticsNotification.type, (params) => {
    published.push(params);
    for (const w of waiters.splice(0)) w();
  });
  connection.listen();
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  // The next publication that satisfies pred (one already received counts).
  const diagnostics = async (pred = () => true) => {
    for (;;) {
      const found = published.find(pred);
      if (found) return found;
      await new Promise((resolve) => waiters.push(resolve));
    }
  };
  const init = connection.sendRequest(lsp.InitializeRequest.type, {
    processId: process.pid, rootUri: null, capabilities,
  });
  return { child, connection, published, diagnostics, exited, init };
}

export async function stop(s) {
  await s.connection.sendRequest(lsp.ShutdownRequest.type);
  await s.connection.sendNotification(lsp.ExitNotification.type);
  const { code, signal } = await s.exited;
  s.connection.dispose();
  assert.equal(signal, null);
  assert.equal(code, 0);
}

export function frame(body) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
  return Buffer.concat([Buffer.from(`Content-Length: ${bytes.length}\r\n\r\n`), bytes]);
}

// A server spoken to in raw bytes: send pieces, wait for a number of messages in all (or until
// a test of the messages holds), close.
export function rawServer() {
  const child = spawn(ZUVLS, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const messages = [];
  let buffered = Buffer.alloc(0);
  let wake = () => {};
  child.stdout.on('data', (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    for (;;) {
      const end = buffered.indexOf('\r\n\r\n');
      if (end < 0) break;
      const length = Number(/Content-Length: (\d+)/.exec(buffered.subarray(0, end).toString())[1]);
      if (buffered.length < end + 4 + length) break;
      messages.push(JSON.parse(buffered.subarray(end + 4, end + 4 + length).toString()));
      buffered = buffered.subarray(end + 4 + length);
    }
    wake();
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    messages,
    send: (...pieces) => { for (const p of pieces) child.stdin.write(p); },
    until: async (enough) => {
      const done = typeof enough === 'number' ? () => messages.length >= enough : () => enough(messages);
      while (!done()) await new Promise((resolve) => { wake = resolve; });
      return messages;
    },
    close: () => { child.stdin.end(); return exited; },
  };
}

export async function raw(pieces, enough) {
  const s = rawServer();
  s.send(...pieces);
  const messages = await s.until(enough);
  return { messages, exit: await s.close() };
}

