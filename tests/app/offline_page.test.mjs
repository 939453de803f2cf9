// The offline start page in headless Chromium against fake cloud mirrors on this machine, served
// as the program's own server serves it: alone, at the root of a loopback origin.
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
  const mirror = { behaviour: 'ok', requests: [], answered: 0, held: [], server: null, origin: '', refusedTls: 0 };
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
      // Sent by a real mirror too: the start page fetches across origins.
      // 'private': it answers, but does not let other origins read the answer.
      response.writeHead(mirror.behaviour === 'unavailable' ? 503 : 200,
        mirror.behaviour === 'private' ? {} : { 'Access-Control-Allow-Origin': '*' });
      response.end('{}', () => { mirror.answered += 1; });
    };
    if (mirror.behaviour === 'held') mirror.held.push(answer);
    else answer();
  });
  // A TLS handshake sent to this plain-HTTP server: an https:// probe of it.
  mirror.server.on('clientError', (error, socket) => {
    mirror.refusedTls += 1;
    socket.destroy();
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
let browser = null;

// The program's server holding the start page alone, with the text it was last given.
let servedText = '';
let startPageAddress = '';
const startPageServer = createServer((request, response) => {
  if (!['/', '/index.html'].includes(request.url.split('?')[0])) {
    response.writeHead(404, { 'Content-Type': 'text/plain' });
    response.end('Not Found');
    return;
  }
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-cache' });
  response.end(servedText);
});

before(async () => {
  for (const mirror of [...mirrors, manualServer]) mirror.origin = `http://127.0.0.1:${await listen(mirror.server)}`;
  startPageAddress = `http://127.0.0.1:${await listen(startPageServer)}/`;
  pageText = execFileSync(emulator, [dumpExe, ...mirrors.map((m) => m.origin)]).toString('utf8');
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const server of [...mirrors.map((m) => m.server), manualServer.server, startPageServer]) {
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
  manualServer.refusedTls = 0;
}

// The page's timers run on a clock of the test's that stands still until the test moves it.
async function openStartPage(text = pageText) {
  const page = await browser.newPage();
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  servedText = text;
  await page.goto(startPageAddress, { waitUntil: 'commit' });
  return page;
}

// A probe sets its time limit just before it sends its request.
const everyMirrorProbed = () => until(() => mirrors.every((m) => m.requests.includes('/api/v1/health')),
  'a health request at every mirror');

const failureShown = (page) => page.locator('#errBox').isVisible();

test('the searching view: a Russian document with the spinner and the address field hidden', async () => {
  setMirrors(['silent', 'silent', 'silent', 'silent']);
  const page = await openStartPage();
  await page.waitForLoadState('domcontentloaded');
  assert.equal(await page.title(), 'Lumirek');
  assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.characterSet, document.compatMode]),
    ['ru', 'UTF-8', 'CSS1Compat']);
  assert.equal(await page.locator('#sp').isVisible(), true);
  assert.equal(await page.locator('#ttl').textContent(), 'Запуск Lumirek...');
  assert.equal(await page.locator('#sub').textContent(),
    'Подключение к облачному серверу синтеза речи и клонирования голоса (Corvane · WAV 16 бит · 32 кГц · Моно)');
  assert.equal(await failureShown(page), false);
  assert.equal(await page.locator('#srvInp').getAttribute('placeholder'), 'https://...');
  assert.equal(await page.locator('#errBox button').textContent(), 'Подключиться к серверу');
  await page.close();
});

test('the first mirror to answer wins, whatever its place', async () => {
  setMirrors(['held', 'silent', 'ok', 'silent']);
  const page = await openStartPage();
  await page.waitForURL(`${mirrors[2].origin}/?source=windows_app`);
  await page.close();
});

test('a mirror answering 503 is never chosen, even first', async () => {
  setMirrors(['unavailable', 'held', 'unavailable', 'silent']);
  const page = await openStartPage();
  await until(() => mirrors[0].answered > 0 && mirrors[1].held.length > 0,
    'the first mirror\'s 503 and the second mirror\'s request');
  mirrors[1].release();
  await page.waitForURL(`${mirrors[1].origin}/?source=windows_app`);
  await page.close();
});

test('with no mirror answering, the failure view comes 5 seconds after the probes start', async () => {
  setMirrors(['silent', 'silent', 'silent', 'silent']);
  const page = await openStartPage();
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
  const page = await openStartPage();
  await page.locator('#errBox').waitFor({ state: 'visible' });
  await page.close();
});

// The program's own function that keeps the address for the next start, recorded here; it
// answers as the program would, or as told. The page's timers run on the test's clock.
async function openStartPageWithMemory(text = pageText, answer = { ok: true }) {
  const page = await browser.newPage();
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  const remembered = [];
  await page.exposeFunction('lumWinRememberServer', (value) => {
    remembered.push(value);
    return answer;
  });
  servedText = text;
  await page.goto(startPageAddress, { waitUntil: 'commit' });
  return { page, remembered };
}

const dumpPage = (remembered) =>
  execFileSync(emulator, [dumpExe, ...mirrors.map((m) => m.origin), remembered]).toString('utf8');

const probeFailed = (page) =>
  page.waitForFunction(() => document.getElementById('srvMsg').className === 'note bad');

test('the manual address: spaces do nothing; it is probed, remembered without trailing slashes, and opened', async () => {
  setMirrors(['unavailable', 'unavailable', 'unavailable', 'unavailable']);
  manualServer.behaviour = 'ok';
  const { page, remembered } = await openStartPageWithMemory();
  await page.locator('#errBox').waitFor({ state: 'visible' });
  const start = page.url();
  await page.fill('#srvInp', '   ');
  await page.click('button');
  assert.equal(await page.locator('#srvMsg').textContent(), '');
  assert.equal(page.url(), start);

  await page.fill('#srvInp', `  ${manualServer.origin}///  `);
  await page.click('button');
  await page.waitForURL(`${manualServer.origin}/?source=windows_app`);
  assert.deepEqual(manualServer.requests.slice(0, 2), ['/api/v1/health', '/?source=windows_app']);
  assert.deepEqual(remembered, [manualServer.origin]);
  await page.close();
});

test('Enter in the address field connects; a server that answers without allowing the page is named as such', async () => {
  setMirrors(['unavailable', 'unavailable', 'unavailable', 'unavailable']);
  manualServer.behaviour = 'private';
  const { page, remembered } = await openStartPageWithMemory();
  await page.locator('#errBox').waitFor({ state: 'visible' });
  const start = page.url();
  await page.fill('#srvInp', manualServer.origin);
  await page.press('#srvInp', 'Enter');
  await probeFailed(page);
  assert.equal(await page.locator('#srvMsg').textContent(),
    'Сервер ответил, но не разрешил запрос этой страницы: его ответ на /api/v1/health должен содержать ' +
    'заголовок Access-Control-Allow-Origin.');
  assert.equal(page.url(), start);
  assert.deepEqual(remembered, []);

  manualServer.behaviour = 'ok';
  await page.press('#srvInp', 'Enter');
  await page.waitForURL(`${manualServer.origin}/?source=windows_app`);
  assert.deepEqual(remembered, [manualServer.origin]);
  await page.close();
});

test('a manual address that does not answer within 5 seconds keeps the page and says so beside the field', async () => {
  setMirrors(['unavailable', 'unavailable', 'unavailable', 'unavailable']);
  manualServer.behaviour = 'silent';
  const { page, remembered } = await openStartPageWithMemory();
  await page.locator('#errBox').waitFor({ state: 'visible' });
  const start = page.url();
  await page.fill('#srvInp', manualServer.origin);
  await page.click('button');
  await page.locator('#srvMsg').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#srvMsg').textContent(), 'Проверка сервера...');
  await until(() => manualServer.requests.includes('/api/v1/health'), 'the manual server\'s health request');
  await page.clock.runFor(4999);
  assert.equal(await page.locator('#srvMsg').textContent(), 'Проверка сервера...');
  await page.clock.runFor(1);
  await probeFailed(page);
  assert.equal(await page.locator('#srvMsg').textContent(), 'Сервер не отвечает. Проверьте адрес и попробуйте ещё раз.');
  assert.equal(page.url(), start);
  assert.equal(await page.locator('#errBox').isVisible(), true);
  assert.equal(await page.locator('button').isEnabled(), true);
  assert.deepEqual(remembered, []);

  // An address that is no web address at all fails at once, the same way.
  await page.fill('#srvInp', 'javascript:window.__ran=1');
  await page.click('button');
  await probeFailed(page);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.equal(page.url(), start);

  // And once the server answers, the same click connects.
  manualServer.behaviour = 'ok';
  await page.fill('#srvInp', manualServer.origin);
  await page.click('button');
  await page.waitForURL(`${manualServer.origin}/?source=windows_app`);
  assert.deepEqual(remembered, [manualServer.origin]);
  await page.close();
});

test('a remembered address is probed at its base at the next start and can win', async () => {
  setMirrors(['silent', 'silent', 'silent', 'silent']);
  manualServer.behaviour = 'ok';
  const { page } = await openStartPageWithMemory(dumpPage(`${manualServer.origin}/?lang=ru`));
  await page.waitForURL(`${manualServer.origin}/?source=windows_app`);
  assert.equal(manualServer.requests[0], '/api/v1/health');
  await page.close();
});

test('a remembered address is only ever text, whatever it holds', async () => {
  setMirrors(['unavailable', 'unavailable', 'unavailable', 'unavailable']);
  const hostile = `x'];window.__pwned=1;//</script><script>window.__pwned=2</script>"\u2028`;
  const { page } = await openStartPageWithMemory(dumpPage(hostile));
  await page.locator('#errBox').waitFor({ state: 'visible' });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.close();
});

async function failureView(answer) {
  setMirrors(['unavailable', 'unavailable', 'unavailable', 'unavailable']);
  manualServer.behaviour = 'ok';
  const opened = await openStartPageWithMemory(pageText, answer);
  await opened.page.locator('#errBox').waitFor({ state: 'visible' });
  return opened;
}

test('a typed address is kept as its origin, and one without a scheme is tried as https first', async () => {
  const port = new URL(manualServer.origin).port;
  const { page, remembered } = await failureView();
  await page.fill('#srvInp', `127.0.0.1:${port}/app/?lang=ru`);
  await page.click('button');
  await page.waitForURL(`${manualServer.origin}/?source=windows_app`);
  assert.equal(manualServer.refusedTls > 0, true, 'https:// was tried first');
  assert.deepEqual(remembered, [manualServer.origin]);
  await page.close();

  const again = await failureView();
  await again.page.fill('#srvInp', `HTTP://127.0.0.1:${port}/Deep/Path?x=1#top`);
  await again.page.click('button');
  await again.page.waitForURL(`${manualServer.origin}/?source=windows_app`);
  assert.deepEqual(again.remembered, [manualServer.origin]);
  await again.page.close();
});

test('an address that is no http or https address is refused beside the field, and nothing is probed or kept', async () => {
  const { page, remembered } = await failureView();
  const start = page.url();
  for (const [typed, text] of [
    ['ftp://127.0.0.1/', 'Адрес сервера должен начинаться с http:// или https://'],
    ['file:///C:/www/index.html', 'Адрес сервера должен начинаться с http:// или https://'],
    ['http://', 'Неверный адрес сервера. Пример: https://voice.example.ru'],
    ['http://[::1', 'Неверный адрес сервера. Пример: https://voice.example.ru'],
  ]) {
    await page.fill('#srvInp', typed);
    await page.click('button');
    await probeFailed(page);
    assert.equal(await page.locator('#srvMsg').textContent(), text, typed);
    assert.equal(await page.locator('button').isEnabled(), true);
  }
  assert.equal(page.url(), start);
  assert.deepEqual(remembered, []);
  assert.deepEqual(manualServer.requests, []);
  await page.close();
});

test('a server the program will not keep leaves the window on the page with the program\'s reason', async () => {
  const { page, remembered } = await failureView({ ok: false, error: 'Неверный адрес сервера' });
  const start = page.url();
  await page.fill('#srvInp', manualServer.origin);
  await page.click('button');
  await probeFailed(page);
  assert.equal(await page.locator('#srvMsg').textContent(), 'Неверный адрес сервера');
  assert.deepEqual(remembered, [manualServer.origin]);
  assert.equal(page.url(), start);
  assert.equal(await page.locator('button').isEnabled(), true);
  await page.close();
});
