// The page's WebAssembly module (vantri.js, vantri.wasm): compiled once,
// and a fresh instance for every compile and every run, so that no file or
// memory of one is seen by the next. `page` receives the results.
/* global createVantri */
export function instantiate(wasmModule, page) {
  return createVantri({
    page,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
      return {};
    },
  });
}

export const bytesToText = (bytes) => new TextDecoder().decode(bytes);
