// The offline start page in headless Chromium against fake cloud mirrors on this machine.
// Usage: node offline_page.test.mjs EMULATOR offline_page_dump.exe
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium } from '../browser/launch.mjs';

const [emulator, dumpExe] = process.argv.slice(2);

// A fake mirror: answers its health path as told, serves its application page, records requests
// and the health answers it has sent. A held mirror answers "ok" only when released.
function fakeMirror() {
  const mirror = { behaviour: 'ok', requests: [], answered: 0, held: [], server: null, origin: '' };
  mirror.release = () => mirror.held.splice(0).forEach((answer) => answer());
  mirror.server = createServer((request, response) => {
    mirror.requests.push(request.url);
    if (request.url !== '/api/v1/health') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end('<!DOCTYPE html><title>mirror</title><p>application</p>');
      return;
    }
    if (mirror.behaviour === 'silent') return;  // never answers
    if (mirror.behaviour === 'reset') { request.socket.destroy(); return; }
    const answer = () => {
      // Sent by a real mirror too: the start page is loaded from text and fetches across origins.
      response.writeHead(mirror.behaviour === 'unavailable' ? 503 : 200, { 'Access-Control-Allow-Origin': '*' });
      response.end('{}', () => { mirror.answered += 1; });
    };
    if (mirror.behaviour === 'held') mirror.held.push(answer);
    else answer();
  });
  return mirror;
}

// Resolves once the condition holds; fails with what it waited for after a generous bound.
async function until(condition, what) {
  for (const started = Date.now(); !condition(); await new Promise((resolve) => setTimeout(resolve, 10))) {
    if (Date.now() - started > 20000) throw new Error(`still waiting for ${what}`);
  }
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
  behaviours.forEach((behaviour, i) => {
    mirrors[i].release();
    mirrors[i].behaviour = behaviour;
    mirrors[i].requests = [];
    mirrors[i].answered = 0;
  });
  manualServer.requests = [];
}

// The page's timers run on a clock of the test's that stands still until the test moves it.
async function openFromText() {
  const page = await browser.newPage();
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.setContent(pageText, { waitUntil: 'commit' });
  return page;
}

// A probe sets its time limit just before it sends its request.
const everyMirrorProbed = () => until(() => mirrors.every((m) => m.requests.includes('/api/v1/health')),
  'a health request at every mirror');

const failureShown = (page) => page.locator('#errBox').isVisible();

test('the first mirror to answer wins, whatever its place', async () => {
  setMirrors(['held', 'silent', 'ok', 'silent']);
  const page = await openFromText();
  await page.waitForURL(`${mirrors[2].origin}/?source=windows_app`);
  await page.close();
});

test('a mirror answering 503 is never chosen, even first', async () => {
  setMirrors(['unavailable', 'held', 'unavailable', 'silent']);
  const page = await openFromText();
  await until(() => mirrors[0].answered > 0, 'the first mirror\'s 503');
  mirrors[1].release();
  await page.waitForURL(`${mirrors[1].origin}/?source=windows_app`);
  await page.close();
});

test('with no mirror answering, the failure view comes 5 seconds after the probes start', async () => {
  setMirrors(['silent', 'silent', 'silent', 'silent']);
  const page = await openFromText();
  await everyMirrorProbed();
  await page.clock.runFor(4999);
  assert.equal(await failureShown(page), false, 'the address field stays hidden while searching');
  assert.equal(await page.locator('#ttl').textContent(), 'Запуск Lumirek...');
  await page.clock.runFor(1);
  await page.locator('#errBox').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#sp').isVisible(), false);
  assert.equal(await page.locator('#ttl').textContent(), 'Не удалось подключиться к облаку');
  assert.equal(await page.locator('#sub').textContent(), 'Проверьте интернет-соединение или укажите адрес сервера ниже:');
  assert.equal(await page.locator('#srvInp').inputValue(), mirrors[1].origin);
  await page.close();
});

test('when every mirror fails at once, the failure view comes at once', async () => {
  setMirrors(['unavailable', 'reset', 'unavailable', 'reset']);
  // The page's clock stands still: the view cannot wait for any time limit.
  const page = await openFromText();
  await page.locator('#errBox').waitFor({ state: 'visible' });
  await page.close();
});

test('the manual address: spaces do nothing; trailing slashes are dropped, stored and opened', async () => {
  setMirrors(['unavailable', 'unavailable', 'unavailable', 'unavailable']);
  const page = await browser.newPage();
  await page.goto(`${pageHostOrigin}/start`);
  await page.locator('#errBox').waitFor({ state: 'visible' });
  // A navigation starts inside the click's handler, and its navigate event comes with it.
  await page.evaluate(() => {
    window.navigationsStarted = 0;
    navigation.addEventListener('navigate', () => { window.navigationsStarted += 1; });
  });
  await page.fill('#srvInp', '   ');
  await page.click('button');
  assert.equal(await page.evaluate(() => window.navigationsStarted), 0);
  assert.equal(page.url(), `${pageHostOrigin}/start`);
  assert.equal(await page.evaluate(() => localStorage.getItem('lum_custom_win_srv')), null);

  await page.fill('#srvInp', `  ${manualServer.origin}///  `);
  await page.click('button');
  await page.waitForURL(`${manualServer.origin}/?source=windows_app`);
  await page.goto(`${pageHostOrigin}/storage`);
  assert.equal(await page.evaluate(() => localStorage.getItem('lum_custom_win_srv')), manualServer.origin);
  await page.close();
});

test('a saved address is probed at its base at the next load and can win', async () => {
  setMirrors(['silent', 'silent', 'silent', 'silent']);
  const page = await browser.newPage();
  await page.goto(`${pageHostOrigin}/start`);
  await page.evaluate((saved) => localStorage.setItem('lum_custom_win_srv', saved), `${manualServer.origin}/?lang=ru`);
  manualServer.requests = [];
  await page.goto(`${pageHostOrigin}/start`);
  await page.waitForURL(`${manualServer.origin}/?source=windows_app`);
  assert.equal(manualServer.requests[0], '/api/v1/health');
  await page.close();
});
