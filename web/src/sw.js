// The playground's service worker: every file of one version of the page in a cache named after
// that version, served from there first, so that the page, its runs and its shared links (read
// from the address, which never leaves the browser) work with no network after the first load.
// build.mjs puts before this: `version` (a digest of the files) and `files`, the page's files
// with the SHA-256 of each, in hex. Files loaded only on demand (the vim key map) go into the
// cache when first fetched.
/* global version, files */
'use strict';

const cacheName = `zuv-${version}`;
const prefix = 'zuv-';

async function sha256(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

// One file of this version: what the browser's cache holds when it is this version's (most
// often it is, just loaded by the page), else fetched anew. A file that is not this version's
// even then (the site changed meanwhile) fails the install, which the next load tries again.
async function fetchFile(name, digest) {
  for (const cache of ['force-cache', 'reload']) {
    const response = await fetch(name, { cache });
    if (!response.ok) continue;
    const body = await response.arrayBuffer();
    if ((await sha256(body)) === digest) {
      return new Response(body, { headers: { 'content-type': response.headers.get('content-type') || '' } });
    }
  }
  throw new Error(`${name} is not the file of version ${version}`);
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    await Promise.all(Object.entries(files).map(async ([name, digest]) => cache.put(name, await fetchFile(name, digest))));
    // The first version serves at once; a later one waits until the page says to take over.
    if (!self.registration.active) await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name.startsWith(prefix) && name !== cacheName) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('message', (event) => {
  if (event.data && event.data.type === 'take-over') self.skipWaiting();
});

const scope = new URL(self.registration.scope);

self.addEventListener('fetch', (event) => {
  const { request } = event;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const path = url.pathname.slice(scope.pathname.length);
  // The page itself, whatever its query: a shared link's program is in the fragment.
  const name = request.mode === 'navigate' && (path === '' || path === 'index.html') ? 'index.html' : path;
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    const hit = await cache.match(name);
    if (hit) return hit;
    const response = await fetch(request);
    if (response.ok && /\.js$/.test(name)) await cache.put(name, response.clone());
    return response;
  })());
});
