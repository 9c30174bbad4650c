// A static file server for the page tests: GET and HEAD of the files under one folder, on
// 127.0.0.1 only, at a port the system picks unless told one. It stops when the test closes it, and by itself
// after `lifetimeMs` should a test never get that far. With `validators` it answers as common
// static servers do (Last-Modified, and 304 to a request whose copy is current), so that a
// browser's cache works as it would on a real site. `sent` counts what it sent; `port` 0 lets
// the system pick one.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

export async function startServer(folder, { lifetimeMs = 10 * 60 * 1000, validators = false, port = 0 } = {}) {
  const root = resolve(folder);
  const sent = { bytes: 0, requests: 0 };
  const server = createServer(async (req, res) => {
    ++sent.requests;
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405).end();
      return;
    }
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    if (file !== root && !file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const headers = { 'content-type': types[extname(file)] || 'application/octet-stream' };
      if (validators) {
        const modified = new Date((await stat(file)).mtime);
        modified.setMilliseconds(0);
        headers['last-modified'] = modified.toUTCString();
        const since = Date.parse(req.headers['if-modified-since'] || '');
        if (since >= modified.getTime()) {
          res.writeHead(304, headers).end();
          return;
        }
      }
      const body = await readFile(file);
      res.writeHead(200, headers);
      if (req.method !== 'HEAD') sent.bytes += body.length;
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', ok);
  });
  const timer = setTimeout(() => server.close(), lifetimeMs);
  timer.unref();
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    sent,
    close: () =>
      new Promise((ok) => {
        clearTimeout(timer);
        server.closeAllConnections?.();
        server.close(() => ok());
      }),
  };
}
