// Runs one program in its own thread, so that the page stays responsive
// and Stop can end a program that never ends (the page ends this worker).
// The run's output arrives while it runs; its trace, error and end after.
import { instantiate } from './module.js';

self.importScripts('vantri.js');

self.onmessage = async ({ data }) => {
  const { wasmModule, objectName, object, map, input, traceLimit } = data;
  const vantri = await instantiate(wasmModule, {
    output: (bytes) => self.postMessage({ kind: 'output', bytes }, [bytes.buffer]),
    trace: (bytes) => self.postMessage({ kind: 'trace', bytes }, [bytes.buffer]),
    error: (bytes, place) => self.postMessage({ kind: 'error', bytes, place }, [bytes.buffer]),
  });
  vantri.FS.writeFile(objectName, object);
  if (map) vantri.FS.writeFile(`${objectName}.map`, map);
  vantri.FS.writeFile('/tmp/vantri-input', input);
  const status = vantri.ccall('VantriRun', 'number', ['string', 'string', 'number'], [objectName, '/tmp/vantri-input', traceLimit]);
  self.postMessage({ kind: 'done', status });
};
