// The offline start page in headless Chromium against fake cloud mirrors on this machine.
// Usage: node offline_page.test.mjs EMULATOR offline_page_dump.exe
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium } from '../browser/launch.mjs';

const [emulator, dumpExe] = process.argv.slice(2);

// A fake mirror: answers its health path as told, serves its application page, records requests.
function fakeMirror() {
  const mirror = { behaviour: 'ok', delay: 0, requests: [], server: null, origin: '' };
  mirror.server = createServer((request, response) => {
    mirror.requests.push(request.url);
    if (request.url !== '/api/v1/health') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end('<!DOCTYPE html><title>mirror</title><p>application</p>');
      return;
    }
    if (mirror.behaviour === 'silent') return;  // never answers
    setTimeout(() => {
      if (mirror.behaviour === 'reset') { request.socket.destroy(); return; }
      // Sent by a real mirror too: the start page is loaded from text and fetches across origins.
      response.writeHead(mirror.behaviour === 'ok' ? 200 : 503, { 'Access-Control-Allow-Origin': '*' });
      response.end('{}');
    }, mirror.delay);
  });
  return mirror;
}

const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));

const mirrors = [fakeMirror(), fakeMirror(), fakeMirror(), fakeMirror()];
const manualServer = fakeMirror();
let pageText = '';
let pageHost = null;
let pageHostOrigin = '';
let browser = null;

before(async () => {
  for (const mirror of [...mirrors, manualServer]) mirror.origin = `http://127.0.0.1:${await listen(mirror.server)}`;
  pageText = execFileSync(emulator, [dumpExe, ...mirrors.map((m) => m.origin)]).toString('utf8');
  // The same text served from an origin of its own, for the cases that need local storage.
  // "/storage" is an empty document of that origin, to read its storage without the page's probes.
  pageHost = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(request.url === '/storage' ? '<!DOCTYPE html><title>storage</title>' : pageText);
  });
  pageHostOrigin = `http://127.0.0.1:${await listen(pageHost)}`;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const server of [...mirrors.map((m) => m.server), manualServer.server, pageHost]) {
    server?.closeAllConnections();
    server?.close();
  }
});

function setMirrors(behaviours) {
  behaviours.forEach(([behaviour, delay], i) => {
    mirrors[i].behaviour = behaviour;
    mirrors[i].delay = delay;
    mirrors[i].requests = [];
  });
  manualServer.requests = [];
}

async function openFromText() {
  const page = await browser.newPage();
  await page.setContent(pageText, { waitUntil: 'commit' });
  return page;
}

const failureShown = (page) => page.locator('#errBox').isVisible();

test('the first mirror to answer wins, whatever its place', async () => {
  setMirrors([['ok', 1500], ['silent', 0], ['ok', 0], ['silent', 0]]);
  const page = await openFromText();
  await page.waitForURL(`${mirrors[2].origin}/?source=windows_app`, { timeout: 4000 });
  await page.close();
});

test('a mirror answering 503 is never chosen, even first', async () => {
  setMirrors([['unavailable', 0], ['ok', 400], ['unavailable', 0], ['silent', 0]]);
  const page = await openFromText();
  await page.waitForURL(`${mirrors[1].origin}/?source=windows_app`, { timeout: 4000 });
  assert.ok(mirrors[0].requests.includes('/api/v1/health'));
  await page.close();
});

test('with no mirror answering, the failure view comes after about 5 seconds', async () => {
  setMirrors([['silent', 0], ['silent', 0], ['silent', 0], ['silent', 0]]);
  const page = await openFromText();
  const start = Date.now();
  await page.waitForTimeout(1000);
  assert.equal(await failureShown(page), false, 'the address field stays hidden while searching');
  assert.equal(await page.locator('#ttl').textContent(), 'Запуск Lumirek...');
  await page.locator('#errBox').waitFor({ state: 'visible', timeout: 9000 });
  const waited = Date.now() - start;
  assert.ok(waited >= 4500 && waited < 8000, `failure view after ${waited} ms`);
  assert.equal(await page.locator('#sp').isVisible(), false);
  assert.equal(await page.locator('#ttl').textContent(), 'Не удалось подключиться к облаку');
  assert.equal(await page.locator('#sub').textContent(), 'Проверьте интернет-соединение или укажите адрес сервера ниже:');
  assert.equal(await page.locator('#srvInp').inputValue(), mirrors[1].origin);
  await page.close();
});

test('when every mirror fails at once, the failure view comes at once', async () => {
  setMirrors([['unavailable', 0], ['reset', 0], ['unavailable', 0], ['reset', 0]]);
  const page = await openFromText();
  const start = Date.now();
  await page.locator('#errBox').waitFor({ state: 'visible', timeout: 3000 });
  assert.ok(Date.now() - start < 2000);
  await page.close();
});

test('the manual address: spaces do nothing; trailing slashes are dropped, stored and opened', async () => {
  setMirrors([['unavailable', 0], ['unavailable', 0], ['unavailable', 0], ['unavailable', 0]]);
  const page = await browser.newPage();
  await page.goto(`${pageHostOrigin}/start`);
  await page.locator('#errBox').waitFor({ state: 'visible', timeout: 3000 });
  await page.fill('#srvInp', '   ');
  await page.click('button');
  await page.waitForTimeout(300);
  assert.equal(page.url(), `${pageHostOrigin}/start`);
  assert.equal(await page.evaluate(() => localStorage.getItem('lum_custom_win_srv')), null);

  await page.fill('#srvInp', `  ${manualServer.origin}///  `);
  await page.click('button');
  await page.waitForURL(`${manualServer.origin}/?source=windows_app`, { timeout: 3000 });
  await page.goto(`${pageHostOrigin}/storage`);
  assert.equal(await page.evaluate(() => localStorage.getItem('lum_custom_win_srv')), manualServer.origin);
  await page.close();
});

test('a saved address is probed at its base at the next load and can win', async () => {
  setMirrors([['silent', 0], ['silent', 0], ['silent', 0], ['silent', 0]]);
  const page = await browser.newPage();
  await page.goto(`${pageHostOrigin}/start`);
  await page.evaluate((saved) => localStorage.setItem('lum_custom_win_srv', saved), `${manualServer.origin}/?lang=ru`);
  manualServer.requests = [];
  await page.goto(`${pageHostOrigin}/start`);
  await page.waitForURL(`${manualServer.origin}/?source=windows_app`, { timeout: 4000 });
  assert.equal(manualServer.requests[0], '/api/v1/health');
  await page.close();
});
