// Random round trips through the bridge's helpers, checked against Node's own JSON.stringify
// (the page's serialiser) and Buffer's base64 encoder.
// Usage: node helpers_roundtrip.mjs EMULATOR helper_echo.exe
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';

const [emulator, echoExe] = process.argv.slice(2);
let seed = 20261215;
const random = (n) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
};

function randomString() {
  const pieces = ['"', '\\', '/', ',', ']', '[', ' ', '\n', '\t', '\b', '\f', '\r', '\u0000', '\u0001',
    '\u001f', '\u007f', 'é', 'Ж', '—', '\u2028', '\ud83c\udfb5', '\ud800', '\udfff', 'u', '0', 'a'];
  let s = '';
  const length = random(24);
  for (let i = 0; i < length; i++) {
    s += random(3) === 0 ? String.fromCharCode(32 + random(95)) : pieces[random(pieces.length)];
  }
  return s;
}

function run(mode, lines) {
  const out = execFileSync(emulator, [echoExe, mode], { input: lines.join('\n'), maxBuffer: 1 << 28 });
  return out.toString('latin1').split('\n').slice(0, lines.length);
}

const hex = (buffer) => buffer.toString('hex');

// Argument arrays: strings of every kind, and now and then a number, true or null, which
// arrive as their raw text. A \u0000 escape adds nothing; everything else is the UTF-8 of the
// string, with U+FFFD for lone surrogates, exactly as Buffer.from writes it.
const arrays = [];
for (let i = 0; i < 3000; i++) {
  const values = [];
  const count = random(6);
  for (let k = 0; k < count; k++) {
    const kind = random(10);
    values.push(kind === 0 ? random(100000) / 7 : kind === 1 ? true : kind === 2 ? null : randomString());
  }
  arrays.push(values);
}
const parsed = run('args', arrays.map((values) => JSON.stringify(values)));
arrays.forEach((values, i) => {
  const expected = values.map((value) => typeof value === 'string'
    ? `<${hex(Buffer.from(value.replaceAll('\u0000', ''), 'utf8'))}>`
    : `<${hex(Buffer.from(JSON.stringify(value), 'utf8'))}>`).join(' ');
  assert.equal(parsed[i], expected, `argument array ${JSON.stringify(values)}`);
});

// Base64: random payloads, plain or wrapped at 76 columns with CR LF as MIME writes it.
const payloads = [];
for (let i = 0; i < 2000; i++) {
  const bytes = Buffer.alloc(random(300));
  for (let k = 0; k < bytes.length; k++) bytes[k] = random(256);
  payloads.push(bytes);
}
const texts = payloads.map((bytes, i) => {
  const text = bytes.toString('base64');
  return i % 2 ? text : text.replace(/(.{76})/g, '$1\r\t ');
});
const decoded = run('base64', texts);
payloads.forEach((bytes, i) => assert.equal(decoded[i], hex(bytes), `base64 ${texts[i]}`));

console.log(`${arrays.length + payloads.length} passed, 0 failed`);
