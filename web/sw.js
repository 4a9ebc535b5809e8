// Keeps the page's files, so that the page opens without the network once
// it has been loaded. The network comes first, so a rebuilt page is seen at
// once; the kept copy answers when the network does not.
const CACHE = 'vantri-page';
const FILES = ['./', 'index.html', 'style.css', 'page.js', 'worker.js', 'vantri.js', 'vantri.wasm'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(
    fetch(event.request)
      .then((response) => {
        const copy = response.clone();
        caches.open(CACHE).then((cache) => cache.put(event.request, copy));
        return response;
      })
      .catch(() => caches.match(event.request, { ignoreSearch: true })),
  );
});
