// Shared links: the program, its input and its breakpoints, deflated with the browser's
// CompressionStream and written in base64url into the URL fragment (which never reaches a
// server). The JSON inside carries the format's version `v`: links of the first format have
// none and still open; a later page reads every version it knows and the fields it knows of a
// newer one.
const prefix = '#z=';
export const shareVersion = 3; // 3: a moment of the run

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

// The fragment for { program, input, format, breakpoints, moment?, language? } (breakpoints: line
// numbers in decimal; moment: a time of the run, as lines executed in decimal; language: 'nib'
// for a Nib source).
export async function encodeShare(state) {
  const json = new TextEncoder().encode(JSON.stringify({ v: shareVersion, ...state }));
  return prefix + toBase64Url(await pipe(json, new CompressionStream('deflate-raw')));
}

// The state in a fragment, null when it holds none, or { unreadable: true } when it holds one
// that does not decode (cut short, changed by hand). A link is someone else's text: only
// strings are taken from it, and they are only ever shown as text.
export async function decodeShare(hash) {
  if (!hash.startsWith(prefix)) return null;
  try {
    const json = await pipe(fromBase64Url(hash.slice(prefix.length)), new DecompressionStream('deflate-raw'));
    const data = JSON.parse(new TextDecoder().decode(json));
    const text = (v) => (typeof v === 'string' ? v : '');
    // Version 1 had no breakpoints; a line number is digits, nothing else.
    const lines = Array.isArray(data.breakpoints) ? data.breakpoints : [];
    const number = (l) => typeof l === 'string' && /^[0-9]{1,19}$/.test(l);
    const breakpoints = lines.filter(number).map((l) => BigInt(l).toString());
    return {
      version: Number.isInteger(data.v) ? data.v : 1,
      program: text(data.program),
      input: text(data.input),
      format: data.format === 'hex' ? 'hex' : 'text',
      breakpoints,
      moment: number(data.moment) ? Number(data.moment) : null,
      language: data.language === 'nib' ? 'nib' : 'zuv',
    };
  } catch {
    return { unreadable: true };
  }
}
