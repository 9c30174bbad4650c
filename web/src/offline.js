// The page offline: the service worker (sw.js) keeps every file of this version in a cache of
// its own and serves them with or without a network. A new version installs beside the one in
// use and waits; the page then says so, and Reload lets the new one take over.
export function startOffline({ note, reload }) {
  if (!('serviceWorker' in navigator)) return;
  const offer = (worker) => {
    note.hidden = false;
    reload.onclick = () => worker.postMessage({ type: 'take-over' });
  };
  // A page that had a version in control reloads when a new one takes over (after Reload here
  // or in another tab); the first version only begins to serve.
  const hadController = !!navigator.serviceWorker.controller;
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    if (hadController) location.reload();
  });
  navigator.serviceWorker.register('sw.js').then((registration) => {
    if (registration.waiting && navigator.serviceWorker.controller) offer(registration.waiting);
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker?.addEventListener('statechange', () => {
        if (worker.state === 'installed' && navigator.serviceWorker.controller) offer(worker);
      });
    });
  }).catch(() => {
    // No service worker (a private window, a file: URL): the page works online as before.
  });
}
