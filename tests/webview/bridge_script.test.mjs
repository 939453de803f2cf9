// The page side of bound calls (webview/bridge.js) in headless Chromium, with a stand-in for the
// engine's message channel (window.chrome.webview) that answers the way the host does.
// Usage: node bridge_script.test.mjs path/to/bridge.js
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium } from '../browser/launch.mjs';

const bridgeScript = readFileSync(process.argv[2], 'utf8');

// The engine's channel, and a host that reads each call the way the program does (id, name
// length in UTF-16 units, name, argument array) and answers from a table of result texts.
// Names missing from the table get no answer, as a name without a binding on the host.
const channelStandIn = `(() => {
  const listeners = [];
  const inbox = [];
  const results = new Map();
  const deliver = (text) => setTimeout(() => listeners.forEach((listener) => listener({ data: text })), 0);
  window.chrome = { webview: {
    postMessage(text) {
      inbox.push(text);
      const first = text.indexOf(' ');
      const second = text.indexOf(' ', first + 1);
      const id = text.slice(0, first);
      const length = Number(text.slice(first + 1, second));
      const name = text.slice(second + 1, second + 1 + length);
      const args = text.slice(second + 1 + length);
      if (results.has(name)) deliver(id + ' ' + results.get(name)(args));
    },
    addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
    removeEventListener() {},
  } };
  window.__host = { inbox, results, deliver };
})();`;

// What the host registers for each bound name (see bindingScript in webview/call_message.cpp).
const bindingScript = (name) => `window.__webviewBridge && window.__webviewBridge.bind(${JSON.stringify(name)});`;

let browser;
let server;
let origin;
// Another port: a stranger's origin for frames.
let foreignServer;
let foreignOrigin;

function servePages(request, response) {
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  if (request.url === '/framed.html') {
    response.end('<!DOCTYPE html><title>framed</title>' +
      '<iframe id="same" src="/child.html"></iframe>' +
      `<iframe id="foreign" src="${foreignOrigin}/child.html"></iframe>`);
    return;
  }
  response.end('<!DOCTYPE html><title>page</title><p>page</p>');
}

before(async () => {
  server = createServer(servePages);
  foreignServer = createServer(servePages);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  await new Promise((resolve) => foreignServer.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  foreignOrigin = `http://127.0.0.1:${foreignServer.address().port}`;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
  foreignServer?.close();
});

async function pageWithBindings(names) {
  const page = await browser.newPage();
  await page.addInitScript(channelStandIn);
  await page.addInitScript(bridgeScript);
  for (const name of names) await page.addInitScript(bindingScript(name));
  await page.goto(`${origin}/index.html`);
  return page;
}

test('arguments travel as the JSON.stringify text of the argument array', async () => {
  const page = await pageWithBindings(['lumWinEcho']);
  const { message, expected, received } = await page.evaluate(async () => {
    let received = null;
    window.__host.results.set('lumWinEcho', (args) => { received = args; return '{"ok":true}'; });
    const args = ['E:\\', 5, null, { a: [1, 'é'] }, undefined, 'line\n"q"\u2028', '\ud800'];
    await window.lumWinEcho(...args);
    return { message: window.__host.inbox[0], expected: JSON.stringify(args), received };
  });
  const id = message.slice(0, message.indexOf(' '));
  assert.match(id, /^[1-9]\d{0,14}$/);
  assert.equal(message, `${id} 10 lumWinEcho${expected}`);
  assert.equal(received, expected);
  await page.close();
});

test('results resolve parsed, an empty text resolves to undefined', async () => {
  const page = await pageWithBindings(['envelope', 'drives', 'nothing']);
  const values = await page.evaluate(async () => {
    window.__host.results.set('envelope', () => '{"ok":true,"path":"E:\\\\SOUNDS\\\\ru\\\\a.wav","folder":"E:\\\\SOUNDS\\\\ru"}');
    window.__host.results.set('drives', () => '[{"root":"E:\\\\","is_edgetx":true}]');
    window.__host.results.set('nothing', () => '');
    const nothing = await window.nothing();
    return { envelope: await window.envelope('a'), drives: await window.drives(), nothingIsUndefined: nothing === undefined };
  });
  assert.deepEqual(values.envelope, { ok: true, path: 'E:\\SOUNDS\\ru\\a.wav', folder: 'E:\\SOUNDS\\ru' });
  assert.deepEqual(values.drives, [{ root: 'E:\\', is_edgetx: true }]);
  assert.equal(values.nothingIsUndefined, true);
  await page.close();
});

test('a result that is not JSON rejects with the exact message', async () => {
  const page = await pageWithBindings(['broken']);
  const outcome = await page.evaluate(async () => {
    window.__host.results.set('broken', () => '{"ok":tru');
    try {
      await window.broken();
      return { settled: 'resolved' };
    } catch (error) {
      return { settled: 'rejected', isError: error instanceof Error, message: error.message };
    }
  });
  assert.deepEqual(outcome, { settled: 'rejected', isError: true, message: 'Failed to parse binding result as JSON' });
  await page.close();
});

test('a name without a binding on the host stays pending', async () => {
  const page = await pageWithBindings(['unanswered']);
  const outcome = await page.evaluate(async () => {
    const timeout = new Promise((resolve) => setTimeout(() => resolve('pending'), 500));
    const call = window.unanswered(1).then(() => 'resolved', () => 'rejected');
    return { state: await Promise.race([call, timeout]), posted: window.__host.inbox.length, neverBound: typeof window.lumWinNope };
  });
  assert.deepEqual(outcome, { state: 'pending', posted: 1, neverBound: 'undefined' });
  await page.close();
});

test('concurrent calls settle with their own results; stray replies are ignored', async () => {
  const page = await pageWithBindings(['slow']);
  const values = await page.evaluate(async () => {
    // Answered in reverse order, after a stray reply and a non-text message.
    const { inbox, deliver } = window.__host;
    const first = window.slow('a');
    const second = window.slow('b');
    deliver('99 "stray"');
    deliver('x');
    const idOf = (message) => message.slice(0, message.indexOf(' '));
    deliver(`${idOf(inbox[1])} "second"`);
    deliver(`${idOf(inbox[0])} "first"`);
    return Promise.all([first, second]);
  });
  assert.deepEqual(values, ['first', 'second']);
  await page.close();
});

test('an answer for a call of an earlier document settles no call of a later one', async () => {
  const page = await pageWithBindings(['slow']);
  const idOf = (message) => message.slice(0, message.indexOf(' '));
  const earlier = idOf(await page.evaluate(() => { window.slow('a'); return window.__host.inbox[0]; }));
  await page.goto(`${origin}/other.html`);
  const value = await page.evaluate(async (earlierId) => {
    const { inbox, deliver } = window.__host;
    const call = window.slow('b');
    // The earlier document's answer arrives first; the call's own follows.
    deliver(`${earlierId} "for the earlier document"`);
    deliver(`${inbox[0].slice(0, inbox[0].indexOf(' '))} "own"`);
    return call;
  }, earlier);
  assert.equal(value, 'own');
  await page.close();
});

test('bindings hold in every later document', async () => {
  const page = await pageWithBindings(['lumWinGetDrives']);
  await page.goto(`${origin}/other.html`);
  const value = await page.evaluate(async () => {
    window.__host.results.set('lumWinGetDrives', () => '[]');
    return window.lumWinGetDrives();
  });
  assert.deepEqual(value, []);
  await page.close();
});

test('a 50 MB string argument arrives whole', async () => {
  const page = await pageWithBindings(['lumWinWriteSound']);
  const outcome = await page.evaluate(async () => {
    let intact = false;
    let length = 0;
    const payload = 'QUJD'.repeat(50 * 1024 * 1024 / 4);
    window.__host.results.set('lumWinWriteSound', (args) => {
      length = args.length;
      intact = args === JSON.stringify(['E:\\', 'ru', 'a.wav', payload]);
      return '{"ok":true}';
    });
    const value = await window.lumWinWriteSound('E:\\', 'ru', 'a.wav', payload);
    return { value, intact, length };
  });
  assert.deepEqual(outcome.value, { ok: true });
  assert.equal(outcome.intact, true);
  assert.ok(outcome.length > 50 * 1024 * 1024);
  await page.close();
});

test('a refused call rejects with the host\'s reason and leaves the others alone', async () => {
  const page = await pageWithBindings(['lumWinWriteSound', 'lumWinGetDrives']);
  const outcome = await page.evaluate(async () => {
    const { inbox, deliver } = window.__host;
    const idOf = (message) => message.slice(0, message.indexOf(' '));
    const refused = window.lumWinWriteSound('E:\\', 'ru', 'a.wav', 'QUJD');
    const answered = window.lumWinGetDrives();
    deliver(`!${idOf(inbox[0])} lumWinWriteSound is not available to this document`);
    deliver(`${idOf(inbox[1])} []`);
    const settle = (promise) => promise.then(
      (value) => ({ resolved: value }),
      (error) => ({ rejected: error instanceof Error, message: error.message }));
    return Promise.all([settle(refused), settle(answered)]);
  });
  assert.deepEqual(outcome, [
    { rejected: true, message: 'lumWinWriteSound is not available to this document' },
    { resolved: [] },
  ]);
  await page.close();
});

// The host answers the top-level document alone: a frame, ours or a stranger's, gets no function
// whose promise could hang, and so takes the path of an ordinary browser tab.
test('bound functions exist in the top-level document only', async () => {
  const page = await browser.newPage();
  await page.addInitScript(channelStandIn);
  await page.addInitScript(bridgeScript);
  await page.addInitScript(bindingScript('lumWinGetDrives'));
  await page.goto(`${origin}/framed.html`);
  await page.waitForFunction(() => document.querySelectorAll('iframe').length === 2);
  const frames = page.frames();
  assert.equal(frames.length, 3);
  const seen = {};
  for (const frame of frames) {
    await frame.waitForLoadState('load');
    const where = frame === page.mainFrame() ? 'top' : new URL(frame.url()).origin === origin ? 'same' : 'foreign';
    seen[where] = await frame.evaluate(() => [typeof window.lumWinGetDrives, typeof window.__webviewBridge]);
  }
  assert.deepEqual(seen, {
    top: ['function', 'object'],
    same: ['undefined', 'undefined'],
    foreign: ['undefined', 'undefined'],
  });
  await page.close();
});
