// The output of a run, shown as text and as hex. A program may print forever: the views keep
// the first shownLimit and the last tailLimit bytes and say how many between them are hidden;
// the tail is drawn again a few times a second, so it is kept short enough to lay out quickly.
// For downloading, the bytes are kept whole up to keptLimit, and the download says when a
// longer output was cut there.
const shownLimit = 1 << 16;
const tailLimit = 1 << 12;
const keptLimit = 64 << 20;

const count = (n) => Math.round(n).toLocaleString('en-US');

function hexText(bytes, column) {
  let text = '';
  for (const b of bytes) {
    text += (column === 0 ? '' : ' ') + b.toString(16).padStart(2, '0');
    if (++column === 8) {
      text += '\n';
      column = 0;
    }
  }
  return [text, column];
}

export class OutputView {
  // textView, hexView: the two <pre>s.
  constructor(textView, hexView) {
    this.views = [textView, hexView];
    this.reset();
  }

  reset() {
    for (const v of this.views) v.textContent = '';
    this.bytes = 0;
    this.decoder = new TextDecoder();
    this.hexLine = 0;
    this.head = [new Text(), new Text()];
    this.gap = [new Text(), new Text()];
    this.tail = [new Text(), new Text()];
    this.last = new Uint8Array(0);
    this.kept = [];
    this.keptBytes = 0;
    this.drawPending = false;
    this.views.forEach((v, i) => v.append(this.head[i], this.gap[i], this.tail[i]));
  }

  add(bytes) {
    if (this.keptBytes < keptLimit && bytes.length) {
      const part = bytes.subarray(0, keptLimit - this.keptBytes);
      this.kept.push(part.slice());
      this.keptBytes += part.length;
    }
    const room = Math.max(0, shownLimit - this.bytes);
    const shown = bytes.subarray(0, room);
    if (shown.length) {
      this.head[0].appendData(this.decoder.decode(shown, { stream: true }));
      const [text, column] = hexText(shown, this.hexLine);
      this.head[1].appendData(text);
      this.hexLine = column;
    }
    this.bytes += bytes.length;
    if (bytes.length > shown.length) {
      // Past the head: the last tailLimit bytes, drawn at most a few times a second.
      const rest = bytes.subarray(shown.length);
      const last = new Uint8Array(Math.min(tailLimit, this.last.length + rest.length));
      const keep = last.length - Math.min(rest.length, last.length);
      last.set(this.last.subarray(this.last.length - keep), 0);
      last.set(rest.subarray(rest.length - (last.length - keep)), keep);
      this.last = last;
      if (!this.drawPending) {
        this.drawPending = true;
        setTimeout(() => this.drawTail(), 250);
      }
    }
  }

  drawTail() {
    this.drawPending = false;
    const hidden = this.bytes - shownLimit - this.last.length;
    const gap = hidden > 0 ? `\n… ${count(hidden)} bytes hidden …\n` : '';
    this.gap[0].data = gap;
    this.gap[1].data = (this.hexLine === 0 ? '' : '\n') + gap;
    this.tail[0].data = new TextDecoder().decode(this.last);
    this.tail[1].data = hexText(this.last, 0)[0];
  }

  end() {
    if (this.bytes <= shownLimit) this.head[0].appendData(this.decoder.decode());
    else this.drawTail();
  }

  // The bytes kept, in one array.
  bytesKept() {
    const all = new Uint8Array(this.keptBytes);
    let at = 0;
    for (const part of this.kept) {
      all.set(part, at);
      at += part.length;
    }
    return all;
  }

  // The bytes as a file: { blob, cut } (cut: the output went on past what was kept).
  file() {
    return { blob: new Blob(this.kept, { type: 'application/octet-stream' }), cut: this.bytes > this.keptBytes };
  }
}
