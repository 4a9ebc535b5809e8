#!/usr/bin/env bash
# Builds the page into build-web/site: the compiler, vantri-run and
# vantri-dis built to WebAssembly with emscripten from the same sources as
# the commands, and the page's scripts bundled with esbuild.
#   web/build.sh          build
#   web/build.sh --serve  build, then serve the page on http://localhost:8080/
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-web
site=$out/site
# Debian's emscripten runs its JavaScript tools with the acorn that Debian
# keeps among its Node.js modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTRI_TESTS=OFF >/dev/null
cmake --build "$out" --target vantri-web
if [[ ! -f web/node_modules/.package-lock.json || web/package-lock.json -nt web/node_modules/.package-lock.json ]]; then
  (cd web && npm ci --no-audit --no-fund)
fi
mkdir -p "$site"
node web/tools/page-data.mjs . "$out/page-data.js"
for script in page worker; do
  web/node_modules/.bin/esbuild "web/src/$script.js" --bundle --minify --log-level=warning \
    --alias:vantri-page-data="./$out/page-data.js" --outfile="$site/$script.js"
done
cp web/index.html web/style.css web/sw.js "$out/web/vantri.js" "$out/web/vantri.wasm" "$site/"
echo "The page is in $site."
if [[ "${1:-}" == "--serve" ]]; then
  exec node web/tools/serve.mjs "$site" 8080
fi
