// Shared links: the program and its input, deflated with the browser's CompressionStream and
// written in base64url into the URL fragment (which never reaches a server).
const prefix = '#z=';

async function pipe(bytes, stream) {
  const out = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(out).arrayBuffer());
}

function toBase64Url(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
  return bytes;
}

// The fragment for { program, input, format }.
export async function encodeShare(state) {
  const json = new TextEncoder().encode(JSON.stringify(state));
  return prefix + toBase64Url(await pipe(json, new CompressionStream('deflate-raw')));
}

// The state in a fragment, or null when it holds none. A link is someone else's text: only
// strings are taken from it, and they are only ever shown as text.
export async function decodeShare(hash) {
  if (!hash.startsWith(prefix)) return null;
  try {
    const json = await pipe(fromBase64Url(hash.slice(prefix.length)), new DecompressionStream('deflate-raw'));
    const data = JSON.parse(new TextDecoder().decode(json));
    const text = (v) => (typeof v === 'string' ? v : '');
    return { program: text(data.program), input: text(data.input), format: data.format === 'hex' ? 'hex' : 'text' };
  } catch {
    return null;
  }
}
