// Our origin parser against the URL parser of a browser engine (Node's, which follows the same
// standard as Chromium): on every row ours either refuses or reads the very origin the browser
// reads. Reading a different one would let a stranger pass for one of our sites.
// Usage: node web_origin.test.mjs EMULATOR web_origin_dump.exe
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import assert from 'node:assert/strict';

const [emulator, dumpExe] = process.argv.slice(2);

// Each row: the address, and whether ours accepts it (so that refusing everything cannot pass).
const rows = [
  // What the engine reports for our own documents, and what users type.
  ['http://127.0.0.1:28123/index.html?source=windows_app', true],
  ['http://127.0.0.1:28123/', true],
  ['https://lumirek.example', true],
  ['https://lumirek.example:443/a', true],
  ['http://lumirek.example:80', true],
  ['http://lumirek.example:443', true],
  ['HTTPS://Lumirek.EXAMPLE:8443/Path', true],
  ['http://lumirek.example:/a', true],
  ['http://lumirek.example:08080/', true],
  ['http://h.example?x=1', true],
  ['http://h.example#top', true],
  ['http://h.example/a b', true],
  ['http://localhost:3000', true],
  ['http://192.168.1.20:8000/', true],
  ['http://0.0.0.0/', true],
  ['http://255.255.255.255/', true],
  ['http://a_b.example/', true],
  ['http://-a.example/', true],
  ['http://h.example./', true],
  ['http://h..example/', true],
  ['http://09.example/', true],
  ['http://example.1a/', true],
  ['http://a.0x1g/', true],
  ['http://1e1.example/', true],
  // IPv6 literals are written back the one canonical way.
  ['http://[::1]:8080/', true],
  ['http://[0:0:0:0:0:0:0:1]/', true],
  ['http://[0:0::1]/', true],
  ['http://[::FFFF:7f00:1]/', true],
  ['http://[::ffff:127.0.0.1]/', true],
  ['http://[::1.2.3.4]/', true],
  ['http://[1::]/', true],
  ['http://[1:0:0:2::3:0]/', true],
  ['http://[1:0:0:2:0:0:3:0]/', true],
  ['http://[2001:DB8:0000:0000:0001:0000:0000:0001]/', true],
  ['http://[::]/', true],
  ['http://[1:2:3:4:5:6:7::]/', true],
  ['http://[::1:2:3:4:5:6:7]/', true],
  ['http://[::1', false],
  ['http://[::1]x/', false],
  ['http://[1:2:3:4:5:6:7:8:9]/', false],
  ['http://[1::2::3]/', false],
  ['http://[12345::]/', false],
  ['http://[::1.2.3]/', false],
  ['http://[::01.2.3.4]/', false],
  ['http://[::256.2.3.4]/', false],
  ['http://[1:2:3:4:5:6:7:1.2.3.4]/', false],
  ['http://[:1]/', false],
  ['http://[1:]/', false],
  ['http://[]/', false],
  ['http://[::1%25eth0]/', false],
  // Internationalised names arrive in Punycode.
  ['http://xn--80akhbyknj4f.example/', true],
  ['http://XN--80AKHBYKNJ4F.example/', true],
  ['https://xn--e1afmkfd.xn--p1ai/', true],
  ['http://xn--a.example/', false],
  ['http://xn--/', false],
  ['http://a.xn--/', false],
  ['http://xn--ls8h.la/', false],
  ['http://xn--abc-/', false],
  ['http://xn--zzzzzzzzzzzz.example/', false],
  // IPv4 addresses in the old forms a browser still reads, and hosts that end in a number.
  ['http://127.1/', false],
  ['http://0x7f.0.0.1/', false],
  ['http://0x7f000001/', false],
  ['http://2130706433/', false],
  ['http://0177.0.0.1/', false],
  ['http://127.0.0.1./', false],
  ['http://127.0.0.01/', false],
  ['http://1.2.3.4.5/', false],
  ['http://256.0.0.1/', false],
  ['http://example.09/', false],
  ['http://a.0x/', false],
  ['http://a.1/', false],
  // User names, escapes, white space and other ways to hide one host behind another.
  ['http://127.0.0.1:80@evil.example/', false],
  ['http://user:pass@lumirek.example/', false],
  ['http://@lumirek.example/', false],
  ['http://evil.example\\@lumirek.example/', false],
  ['http://lumirek.example\\.evil.example/', false],
  ['http://h%2eexample/', false],
  ['http://%31%32%37.0.0.1/', false],
  ['http://lumi\trek.example/', false],
  ['http://lumi\nrek.example/', false],
  [' http://lumirek.example/', false],
  ['http://lumirek.example /', false],
  ['ht\ttp://lumirek.example/', false],
  ['http://lumirek.example:8\t0/', false],
  ['http://лумирек.рф/', false],
  ['http://LUMIREK.ЕXAMPLE/', false],
  ['http://lumirek.example\u3002evil/', false],
  ['http://*.example/', false],
  ['http://a$b.example/', false],
  ['http://a\u0000b/', false],
  // Malformed, or not http and https at all.
  ['http:lumirek.example', false],
  ['http:/lumirek.example', false],
  ['http:///lumirek.example', false],
  ['http:\\\\lumirek.example', false],
  ['http://', false],
  ['http://:8080/', false],
  ['http://h.example:0/', false],
  ['http://h.example:65536/', false],
  ['http://h.example:080a/', false],
  ['http://h.example:+80/', false],
  ['http://h.example:100000/', false],
  ['about:blank', false],
  ['about:srcdoc', false],
  ['file:///C:/Users/a.html', false],
  ['data:text/html,<p>hi', false],
  ['javascript:alert(1)', false],
  ['blob:http://lumirek.example/1234', false],
  ['ws://lumirek.example/', false],
  ['ftp://lumirek.example/', false],
  ['httpx://lumirek.example/', false],
  ['', false],
];

function browserOrigin(address) {
  try {
    const origin = new URL(address).origin;
    return origin === 'null' ? null : origin;
  } catch {
    return null;
  }
}

test('ours refuses or reads the browser\'s origin, row by row', () => {
  const input = rows.map(([address]) => Buffer.from(address, 'utf8').toString('hex')).join('\n') + '\n';
  const ours = execFileSync(emulator, [dumpExe], { input }).toString('utf8').split(/\r?\n/).slice(0, rows.length);
  assert.equal(ours.length, rows.length);
  rows.forEach(([address, accepted], i) => {
    const shown = JSON.stringify(address);
    if (ours[i] !== '-') assert.equal(ours[i], browserOrigin(address), `${shown}: ours reads another origin`);
    assert.equal(ours[i] !== '-', accepted, `${shown}: ours ${accepted ? 'refuses' : 'accepts'} it (${ours[i]})`);
  });
});
