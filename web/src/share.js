// A program in the link itself: "#name=hello.adb&source=..." with the
// source as base64url of its UTF-8, so that no server keeps anything.
export function encodeShare(name, source) {
  const bytes = new TextEncoder().encode(source);
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  const base64 = btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return new URLSearchParams({ name, source: base64 }).toString();
}

export function decodeShare(fragment) {
  const params = new URLSearchParams(fragment);
  const name = params.get('name');
  const base64 = params.get('source');
  if (!name || base64 === null) return null;
  try {
    const binary = atob(base64.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return { name, source: new TextDecoder().decode(bytes) };
  } catch {
    return null;
  }
}
