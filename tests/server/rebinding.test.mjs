// DNS rebinding against the local server, in headless Chromium: a page on a foreign name that
// resolves to 127.0.0.1 (a host-resolver rule stands in for the attacker's DNS) reads nothing of
// the served folder, while the program's own address reads it.
// Usage: node rebinding.test.mjs EMULATOR serve_folder.exe
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium } from '../browser/launch.mjs';

const [emulator, serveExe] = process.argv.slice(2);
const REBINDING_NAME = 'rebind.attacker.example';
const folder = mkdtempSync(join(tmpdir(), 'lum-rebinding-'));
writeFileSync(join(folder, 'index.html'), '<!DOCTYPE html><title>Lumirek</title><p id="secret">lum-token-9f4e</p>');
writeFileSync(join(folder, 'app.js'), 'window.secret = "lum-token-9f4e";\n');
let server = null;
let port = 0;
let browser = null;

before(async () => {
  server = spawn(emulator, [serveExe, `Z:${folder.replaceAll('/', '\\')}`], { stdio: ['pipe', 'pipe', 'inherit'] });
  const firstLine = await new Promise((resolve, reject) => {
    createInterface({ input: server.stdout }).once('line', resolve);
    server.once('exit', (code) => reject(new Error(`serve_folder exited with ${code}`)));
  });
  port = Number(firstLine.trim());
  assert.ok(port > 0, `server port: ${firstLine}`);
  browser = await launchChromium([`--host-resolver-rules=MAP ${REBINDING_NAME} 127.0.0.1`]);
});

after(async () => {
  await browser?.close();
  if (server) {
    const exited = new Promise((resolve) => server.once('exit', resolve));
    server.stdin.end();
    await exited;
  }
  rmSync(folder, { recursive: true, force: true });
});

// What a script of the page at the address reads with its own same-origin requests.
async function readFrom(page, address) {
  const document = await page.goto(address);
  assert.equal(document.status(), 200);
  return page.evaluate(async () => {
    const read = async (target) => {
      const response = await fetch(target);
      return { status: response.status, body: await response.text() };
    };
    return { index: await read('/index.html'), app: await read('/app.js'), missing: await read('/missing.js') };
  });
}

// The name then resolves to this computer: a document of that name is the server's answer.
test('a document on a rebound name gets nothing from the server', async () => {
  const page = await browser.newPage();
  try {
    for (const target of ['/index.html', '/app.js', '/missing.js']) {
      const address = `http://${REBINDING_NAME}:${port}${target}`;
      const [response] = await Promise.all([page.waitForResponse(address), page.goto(address).catch(() => null)]);
      // Chromium shows its own error page for it; the answer itself carried no byte.
      assert.equal(response.status(), 400, target);
      assert.equal((await response.allHeaders())['content-length'], '0', target);
    }
  } finally {
    await page.close();
  }
});

// The attacker's page comes from the attacker's own server (the name's first answer); the page's
// later requests find the name at 127.0.0.1. Chromium's local-network checks stop these already;
// whatever stops them, nothing of the folder reaches the page.
test('a rebinding page\'s own requests read nothing', async () => {
  const origin = `http://${REBINDING_NAME}:${port}`;
  const page = await browser.newPage();
  try {
    await page.route(`${origin}/attack.html`,
      (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<title>attacker</title>' }));
    await page.goto(`${origin}/attack.html`);
    const read = await page.evaluate(async () => Promise.all(['/index.html', '/app.js'].map(async (target) => {
      try {
        return await (await fetch(target)).text();
      } catch {
        return '';
      }
    })));
    assert.deepEqual(read, ['', '']);
  } finally {
    await page.close();
  }
});

test('the program\'s own address reads the folder', async () => {
  const page = await browser.newPage();
  try {
    const own = await readFrom(page, `http://127.0.0.1:${port}/index.html`);
    assert.match(own.index.body, /lum-token-9f4e/);
    assert.deepEqual(own.app, { status: 200, body: 'window.secret = "lum-token-9f4e";\n' });
    assert.equal(own.missing.status, 404);
  } finally {
    await page.close();
  }
});
