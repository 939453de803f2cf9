// The sample web application in headless Chromium, served by the program's own local server
// running under Wine, with an in-page stand-in for the shell's five native functions that answers
// with the shell's own result texts.
// Usage: node sample_page.test.mjs EMULATOR serve_folder.exe WWW_DIR
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { describe, test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium } from '../browser/launch.mjs';

const [emulator, serveExe, wwwDir] = process.argv.slice(2);
const scratch = mkdtempSync(join(tmpdir(), 'lum-www-'));
let server = null;
let origin = '';
let browser = null;
let micBrowser = null;

// Every case has a time limit of its own, and all of them together one that ends well before
// CTest's (300 s): a page or a server that stops answering fails the case that met it, and the
// cases after it fail at once with the reason, instead of the whole file being killed silently.
const CASE_LIMIT_MS = 120000;
const FILE_LIMIT_MS = 250000;
const fileDeadline = Date.now() + FILE_LIMIT_MS;
// How long the server has to answer the request made before each case.
const SERVER_ANSWER_MS = 5000;

// Set once the server process has ended; before after() begins, that is a failure of every case.
let serverEnd = null;
let serverEndExpected = false;
let rejectServerEnded;
const serverEnded = new Promise((resolve, reject) => { rejectServerEnded = reject; });
serverEnded.catch(() => {});
const serverEndText = () => (serverEnd.signal ? `serve_folder ended early, killed by ${serverEnd.signal}`
  : `serve_folder ended early, with exit code ${serverEnd.code}`);

function startServer() {
  server = spawn(emulator, [serveExe, `Z:${wwwDir.replaceAll('/', '\\')}`], { stdio: ['pipe', 'pipe', 'inherit'] });
  server.once('exit', (code, signal) => {
    serverEnd = { code, signal };
    serverEnd.error = new Error(serverEndText());
    if (!serverEndExpected) rejectServerEnded(serverEnd.error);
  });
}

// The server's ends of its TCP connections by state, and the connections its listener has not
// yet accepted, from the system's table (a socket of a program under Wine is a Linux socket).
function serverSockets() {
  const port = `:${Number(new URL(origin).port).toString(16).toUpperCase().padStart(4, '0')}`;
  const states = { '01': 'established', '04': 'fin-wait-1', '05': 'fin-wait-2', '06': 'time-wait', '07': 'closed',
    '08': 'close-wait', '09': 'last-ack', '0A': 'listening', '0B': 'closing' };
  const counts = {};
  let notAccepted = '?';
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const [, local, , state, queues] = line.trim().split(/\s+/);
    if (!local?.endsWith(port)) continue;
    const name = states[state] ?? `state ${state}`;
    counts[name] = (counts[name] ?? 0) + 1;
    if (state === '0A') notAccepted = parseInt(queues.split(':')[1], 16);
  }
  return `its sockets: ${JSON.stringify(counts)}, connections not yet accepted: ${notAccepted}`;
}

// Fails at once when the server has ended or does not answer a plain request in time.
async function assertServerAnswers() {
  if (serverEnd) throw new Error(serverEndText());
  try {
    const response = await fetch(`${origin}/index.html`, { signal: AbortSignal.timeout(SERVER_ANSWER_MS) });
    await response.arrayBuffer();
  } catch (error) {
    if (serverEnd) throw new Error(serverEndText());
    throw new Error(`serve_folder (still running) did not answer a request for /index.html within ${SERVER_ANSWER_MS} ms ` +
      `(${error.message}); ${serverSockets()}`);
  }
}

function withLimit(promise, ms, what) {
  let timer;
  const expired = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(what)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// The cases, each in a browser context of its own, run a few at a time: much of a case is waiting
// (for the page's network to go quiet, for its timers, for the server under Wine).
const CONCURRENT_CASES = 4;
const cases = [];

// A case of this file: it runs only while the server answers, ends with the server's exit code
// when the server ends under it, and never outlives its own limit nor the file's. The longest
// cases are marked to start first, so that the others run beside them.
function pageTest(name, body, { long = false } = {}) {
  const run = async () => {
    const left = Math.min(CASE_LIMIT_MS, fileDeadline - Date.now());
    if (left <= 0) throw new Error(`not run: the file's time limit of ${FILE_LIMIT_MS} ms was spent by the cases before`);
    await assertServerAnswers();
    try {
      await withLimit(Promise.race([body(), serverEnded]), left, `the case did not end within ${left} ms`);
    } catch (error) {
      // The server's end, shared by every case it met, already says all.
      if (error === serverEnd?.error) throw error;
      // Whether the server still answers tells a page's fault from the server's.
      const server = await assertServerAnswers().then(() => 'the server still answers', (e) => e.message);
      error.message += ` [after the failure: ${server}]`;
      throw error;
    }
  };
  if (long) cases.unshift([name, run]);
  else cases.push([name, run]);
}

before(async () => {
  startServer();
  const firstLine = await withLimit(Promise.race([
    new Promise((resolve) => createInterface({ input: server.stdout }).once('line', resolve)),
    serverEnded,
  ]), 60000, 'serve_folder printed no port within 60 s');
  const port = Number(firstLine.trim());
  assert.ok(port > 0, `server port: ${firstLine}`);
  origin = `http://127.0.0.1:${port}`;
  browser = await launchChromium();
  micBrowser = await launchChromium(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream']);
}, { timeout: 120000 });

// Never waits long for what may be stuck: the browsers get 10 s to close, the server 10 s to end
// after its input closes, and then it is killed.
after(async () => {
  serverEndExpected = true;
  const quietly = (promise) => withLimit(promise, 10000, 'still running').catch((error) => console.error(`after: ${error.message}`));
  await quietly(Promise.all([browser?.close(), micBrowser?.close()]));
  if (server && !serverEnd) {
    const exited = new Promise((resolve) => server.once('exit', resolve));
    server.stdin.end();
    await quietly(exited);
    if (!serverEnd) server.kill('SIGKILL');
  }
  rmSync(scratch, { recursive: true, force: true });
}, { timeout: 60000 });

// The shell's result texts, as its native functions return them.
const RESULT = {
  writeOk: '{"ok":true,"path":"E:\\\\SOUNDS\\\\ru\\\\hello.wav","folder":"E:\\\\SOUNDS\\\\ru"}',
  writeDenied: '{"ok":false,"error":"Нет доступа для записи в E:\\\\SOUNDS\\\\ru\\\\hello.wav"}',
  writeFailed: '{"ok":false,"error":"Ошибка записи файла на диск"}',
  tooFewArgs: '{"ok":false,"error":"Недостаточно аргументов"}',
  saveOk: '{"ok":true,"path":"C:\\\\users\\\\Иван\\\\Documents\\\\Lumirek\\\\SOUNDS\\\\ru\\\\hello.wav"}',
  canceled: '{"ok":false,"canceled":true}',
  saveCreate: '{"ok":false,"error":"Не удалось создать файл на диске"}',
  saveParams: '{"ok":false,"error":"Неверные параметры сохранения"}',
  ok: '{"ok":true}',
  notJson: 'not a JSON text',
  packOk: '{"ok":true,"files_written":1,"files_replaced":1,"backup":"C:\\\\users\\\\Иван\\\\Documents\\\\Lumirek\\\\Резервные паки\\\\RADIO1 2026-12-17 16-58-03.zip"}',
  packNew: '{"ok":true,"files_written":3,"files_replaced":0}',
  packBusy: '{"ok":false,"error":"Пак уже записывается на карту. Дождитесь окончания записи и повторите."}',
  packCanceled: '{"ok":false,"canceled":true,"card":"restored"}',
};

const DRIVES = JSON.stringify([
  { root: 'D:\\', label: 'Данные "архив"', removable: false, is_edgetx: false },
  { root: 'E:\\', label: 'RADIO1', removable: true, is_edgetx: true },
  { root: 'F:\\', label: '', removable: true, is_edgetx: true },
]);

// Runs in the page before its scripts: what the shell's init script and bindings give a page.
// Each call is recorded with the argument array that the shell would receive, and answered
// with the next queued result text, parsed as the shell's bridge parses it.
function installStandIn(drives) {
  window.__LUM_WINDOWS_NATIVE__ = true;
  window.__LUM_PLATFORM__ = 'windows';
  window.__calls = [];
  window.__answers = { lumWinGetDrives: [drives] };
  const fallback = { lumWinGetDrives: drives, lumWinOpenExternal: '{"ok":true}', lumWinOpenSoundsFolder: '{"ok":true}' };
  // A pack's install reports its progress as the shell does, before it answers.
  window.__progress = [];
  for (const name of ['lumWinGetDrives', 'lumWinWriteSound', 'lumWinSaveFile', 'lumWinOpenExternal', 'lumWinOpenSoundsFolder', 'lumWinWriteVoicePack']) {
    window[name] = (...args) => {
      window.__calls.push({ name, argumentArray: JSON.stringify(args) });
      const text = (window.__answers[name] || []).shift() ?? fallback[name];
      return new Promise((resolve, reject) => setTimeout(() => {
        if (name === 'lumWinWriteVoicePack') {
          for (const detail of window.__progress) window.dispatchEvent(new CustomEvent('lumwinpackprogress', { detail }));
        }
        try { resolve(JSON.parse(text)); } catch { reject(new Error('Failed to parse binding result as JSON')); }
      }, 10));
    };
  }
}

async function openPage(target, { native = true, drives = DRIVES, query = '?source=windows_app', viewport = null, scale = 1 } = {}) {
  const context = await target.newContext({ acceptDownloads: true, deviceScaleFactor: scale, ...(viewport ? { viewport } : {}) });
  const page = await context.newPage();
  const failures = [];
  page.on('response', (r) => { if (r.status() !== 200) failures.push(`${r.status()} ${r.url()}`); });
  page.on('requestfailed', (r) => failures.push(`failed ${r.url()}`));
  if (native) await page.addInitScript(installStandIn, drives);
  await page.goto(`${origin}/index.html${query}`);
  await page.waitForLoadState('networkidle');
  assert.deepEqual(failures, [], 'every file of the page is served');
  return page;
}

const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c.name === n).map((c) => JSON.parse(c.argumentArray)), name);
const answer = (page, name, texts) => page.evaluate(([n, t]) => { window.__answers[n] = t; }, [name, texts]);
const statusOf = async (page, id) => ({ text: await page.locator(`#${id}`).innerText(), kind: await page.locator(`#${id}`).getAttribute('class') });
const clearCalls = (page) => page.evaluate(() => { window.__calls = []; });

// Waits for a result: a status of a kind of its own, not a progress note ("Ищем диски…"), which
// has none and is replaced when the call answers.
async function waitStatus(page, id, previous) {
  await page.waitForFunction(([i, p]) => {
    const element = document.getElementById(i);
    return element.textContent !== p && element.className !== 'status';
  }, [id, previous]);
  return statusOf(page, id);
}

// Clicks a control and returns the status text that it leaves behind.
async function clickFor(page, button, statusId) {
  await page.evaluate((i) => { document.getElementById(i).textContent = ''; }, statusId);
  await page.click(`#${button}`);
  return waitStatus(page, statusId, '');
}

function saveBase64(base64, name) {
  assert.match(base64, /^[A-Za-z0-9+/]+={0,2}$/, 'bare base64, without a data: prefix');
  const file = join(scratch, name);
  writeFileSync(file, Buffer.from(base64, 'base64'));
  return file;
}

// Read by Python's own wave module, not by anything of ours.
function wavFacts(file) {
  const script = `import wave, struct, sys
w = wave.open(sys.argv[1], 'rb')
frames = w.readframes(w.getnframes())
peak = max(abs(v) for v in struct.unpack('<%dh' % (len(frames) // 2), frames)) if frames else 0
print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype(), w.getnframes(), peak)`;
  const [channels, width, rate, compression, frames, peak] = execFileSync('/usr/bin/python3', ['-c', script, file]).toString().trim().split(' ');
  return { channels: +channels, width: +width, rate: +rate, compression, frames: +frames, peak: +peak };
}

pageTest('inside the shell the page says so, lists the drives and marks the radio cards', async () => {
  const page = await openPage(browser);
  await page.waitForFunction(() => document.querySelectorAll('#driveList .drive').length === 3);
  // Inside the program there is nothing to explain: no banner, no developer wording.
  assert.equal(await page.locator('#platformNote').isVisible(), false);
  assert.doesNotMatch(await page.locator('body').innerText(), /платформ|platform/i);
  assert.deepEqual(await calls(page, 'lumWinGetDrives'), [[]]);
  const cards = await page.$$eval('#driveList .drive', (labels) => labels.map((l) => ({
    text: l.innerText.replace(/\s+/g, ' ').trim(), radio: l.classList.contains('radio'), checked: l.querySelector('input').checked,
  })));
  assert.deepEqual(cards, [
    { text: 'D:\\ «Данные "архив"» · локальный диск', radio: false, checked: false },
    { text: 'E:\\ «RADIO1» · съёмный диск карта пульта', radio: true, checked: true },
    { text: 'F:\\ · съёмный диск карта пульта', radio: true, checked: false },
  ]);
  assert.deepEqual(await statusOf(page, 'driveStatus'), { text: 'Найдено дисков: 3, из них карт пульта: 2.', kind: 'status ok' });

  // A refresh keeps the user's choice; an empty list says what to do.
  await page.check('input[value="F:\\\\"]');
  await page.click('#refreshDrives');
  await page.waitForFunction(() => window.__calls.length === 2);
  assert.equal(await page.locator('input[name="drive"]:checked').getAttribute('value'), 'F:\\');
  await answer(page, 'lumWinGetDrives', ['[]']);
  assert.deepEqual(await clickFor(page, 'refreshDrives', 'driveStatus'),
    { text: 'Дисков не найдено. Вставьте SD-карту пульта и обновите список.', kind: 'status error' });
  await page.context().close();
});

pageTest('writing to the card passes root, language folder, file name and bare base64 WAV, and shows every result', async () => {
  const page = await openPage(browser);
  await page.waitForFunction(() => document.querySelectorAll('#driveList .drive').length === 3);
  assert.deepEqual(await clickFor(page, 'writeButton', 'resultStatus'),
    { text: 'Сначала запишите фразу или сделайте тестовый тон.', kind: 'status error' });
  assert.deepEqual(await calls(page, 'lumWinWriteSound'), []);

  await page.click('#toneButton');
  assert.match(await page.locator('#soundStatus').innerText(), /^Тестовый тон: 1,0\u00a0с, 64044\u00a0байт \(WAV, 16\u00a0бит, 32\u00a0кГц, моно\)\.$/);
  const cases = [
    ['success', RESULT.writeOk, 'Записано на карту: E:\\SOUNDS\\ru\\hello.wav\nПапка: E:\\SOUNDS\\ru', 'status ok'],
    ['no write access', RESULT.writeDenied, 'Нет доступа для записи в E:\\SOUNDS\\ru\\hello.wav', 'status error'],
    ['write error', RESULT.writeFailed, 'Ошибка записи файла на диск', 'status error'],
    ['too few arguments', RESULT.tooFewArgs, 'Недостаточно аргументов', 'status error'],
    ['result that is not JSON', RESULT.notJson, 'Программа не ответила на запрос. Закройте Lumirek, запустите его снова и повторите.', 'status error'],
  ];
  for (const [name, result, text, kind] of cases) {
    await answer(page, 'lumWinWriteSound', [result]);
    assert.deepEqual(await clickFor(page, 'writeButton', 'resultStatus'), { text, kind }, name);
  }
  const writes = await calls(page, 'lumWinWriteSound');
  assert.equal(writes.length, cases.length);
  for (const args of writes) assert.deepEqual(args.slice(0, 3), ['E:\\', 'ru', 'hello.wav']);

  const facts = wavFacts(saveBase64(writes[0][3], 'tone.wav'));
  assert.deepEqual(facts, { channels: 1, width: 2, rate: 32000, compression: 'NONE', frames: 32000, peak: facts.peak });
  assert.ok(facts.peak > 10000, `the tone is audible, peak ${facts.peak}`);
  // sox reads the same header.
  const soxi = (option) => execFileSync('soxi', [option, join(scratch, 'tone.wav')]).toString().trim();
  assert.deepEqual(['-t', '-r', '-c', '-b', '-s'].map(soxi), ['wav', '32000', '1', '16', '32000']);

  // Another language and file name go into the call as typed; the page adds the .wav extension.
  await page.selectOption('#language', 'en');
  await page.fill('#fileName', 'Привет мир');
  await page.check('input[value="F:\\\\"]');
  await answer(page, 'lumWinWriteSound', [RESULT.writeOk]);
  await clickFor(page, 'writeButton', 'resultStatus');
  assert.deepEqual((await calls(page, 'lumWinWriteSound')).at(-1).slice(0, 3), ['F:\\', 'en', 'Привет мир.wav']);
  await page.context().close();
});

pageTest('the card folder opens where the sound was written, or under SOUNDS for the language', async () => {
  const page = await openPage(browser);
  await page.waitForFunction(() => document.querySelectorAll('#driveList .drive').length === 3);
  assert.deepEqual(await clickFor(page, 'openFolderButton', 'resultStatus'), { text: 'Открыта папка: E:\\SOUNDS\\ru', kind: 'status ok' });
  await page.click('#toneButton');
  await answer(page, 'lumWinWriteSound', ['{"ok":true,"path":"E:\\\\SOUNDS\\\\ru\\\\звук.wav","folder":"E:\\\\SOUNDS\\\\ru\\\\Папка"}']);
  await clickFor(page, 'writeButton', 'resultStatus');
  await clickFor(page, 'openFolderButton', 'resultStatus');
  await page.selectOption('#language', 'de');
  await clickFor(page, 'openFolderButton', 'resultStatus');
  assert.deepEqual(await calls(page, 'lumWinOpenSoundsFolder'), [['E:\\SOUNDS\\ru'], ['E:\\SOUNDS\\ru\\Папка'], ['E:\\SOUNDS\\de']]);

  await page.click('#helpLink');
  await page.waitForFunction(() => window.__calls.some((c) => c.name === 'lumWinOpenExternal'));
  assert.deepEqual(await calls(page, 'lumWinOpenExternal'), [['https://manual.edgetx.org/']]);
  await page.context().close();
});

pageTest('without a radio card in the list the page asks for one and calls nothing', async () => {
  const page = await openPage(browser, { drives: '[{"root":"D:\\\\","label":"","removable":false,"is_edgetx":false}]' });
  await page.waitForFunction(() => document.querySelectorAll('#driveList .drive').length === 1);
  await page.click('#toneButton');
  for (const button of ['writeButton', 'openFolderButton']) {
    assert.deepEqual(await clickFor(page, button, 'resultStatus'), { text: 'Выберите карту памяти в списке дисков.', kind: 'status error' });
  }
  assert.deepEqual([...await calls(page, 'lumWinWriteSound'), ...await calls(page, 'lumWinOpenSoundsFolder')], []);
  await page.context().close();
});

pageTest('saving the sound and the voice pack shows the path, the cancellation and each error', async () => {
  const page = await openPage(browser);
  await page.click('#toneButton');
  const cases = [
    ['saveSoundButton', RESULT.saveOk, 'Сохранено: C:\\users\\Иван\\Documents\\Lumirek\\SOUNDS\\ru\\hello.wav', 'status ok'],
    ['saveSoundButton', RESULT.canceled, 'Сохранение отменено.', 'status canceled'],
    ['saveSoundButton', RESULT.saveCreate, 'Не удалось создать файл на диске', 'status error'],
    ['saveSoundButton', RESULT.writeFailed, 'Ошибка записи файла на диск', 'status error'],
    ['saveSoundButton', RESULT.saveParams, 'Неверные параметры сохранения', 'status error'],
    ['savePackButton', '{"ok":true,"path":"D:\\\\pack.zip"}', 'Голосовой пак сохранён: D:\\pack.zip', 'status ok'],
    ['savePackButton', RESULT.canceled, 'Сохранение отменено.', 'status canceled'],
  ];
  for (const [button, result, text, kind] of cases) {
    await answer(page, 'lumWinSaveFile', [result]);
    assert.deepEqual(await clickFor(page, button, 'resultStatus'), { text, kind }, `${button}: ${result}`);
  }
  const saves = await calls(page, 'lumWinSaveFile');
  assert.deepEqual(saves.map((args) => args[0]), [...Array(5).fill('hello.wav'), ...Array(2).fill('lumirek-voice-pack-ru.zip')]);
  assert.ok(saves.every((args) => args.length === 2));

  const sound = readFileSync(saveBase64(saves[0][1], 'saved.wav'));
  assert.equal(wavFacts(join(scratch, 'saved.wav')).rate, 32000);
  const pack = saveBase64(saves[5][1], 'pack.zip');
  execFileSync('unzip', ['-tq', pack]);
  const listing = execFileSync('unzip', ['-Z1', pack]).toString().trim().split('\n');
  assert.deepEqual(listing, ['SOUNDS/ru/hello.wav', 'readme.txt']);
  assert.deepEqual(execFileSync('unzip', ['-p', pack, 'SOUNDS/ru/hello.wav']), sound);
  assert.match(execFileSync('unzip', ['-p', pack, 'readme.txt']).toString(), /Скопируйте папку SOUNDS в корень SD-карты/);
  await page.context().close();
});

pageTest('a voice recorded from the microphone becomes a 32 kHz mono WAV', async () => {
  const page = await openPage(micBrowser);
  await page.click('#recordButton');
  await page.waitForFunction(() => document.getElementById('recordButton').textContent === 'Остановить запись');
  await page.waitForTimeout(1500);
  await page.click('#recordButton');
  await page.waitForFunction(() => document.getElementById('soundStatus').textContent.startsWith('Запись с микрофона'));
  await answer(page, 'lumWinSaveFile', [RESULT.saveOk]);
  await clickFor(page, 'saveSoundButton', 'resultStatus');
  const facts = wavFacts(saveBase64((await calls(page, 'lumWinSaveFile'))[0][1], 'voice.wav'));
  assert.deepEqual([facts.channels, facts.width, facts.rate, facts.compression], [1, 2, 32000, 'NONE']);
  assert.ok(facts.frames > 32000 && facts.frames < 32000 * 4, `about 1.5 s recorded: ${facts.frames} frames`);
  assert.ok(facts.peak > 1000, `the fake microphone's beep is in the file, peak ${facts.peak}`);
  await page.context().close();
});

pageTest('without a microphone the page makes a test tone instead and warns that nothing was recorded', async () => {
  const page = await openPage(browser);
  await page.click('#toneButton');
  const successColour = await page.locator('#soundStatus').evaluate((e) => getComputedStyle(e).color);
  await page.click('#recordButton');
  await page.waitForFunction(() => document.getElementById('soundStatus').textContent.includes('Вместо записи сделан тестовый тон'));
  const status = await statusOf(page, 'soundStatus');
  assert.match(status.text, /^(Микрофон не найден|Доступ к микрофону запрещён|Микрофон недоступен), голос не записан\. Вместо записи сделан тестовый тон: 1,0\u00a0с, 64044\u00a0байт/);
  assert.equal(status.kind, 'status warning');
  assert.notEqual(await page.locator('#soundStatus').evaluate((e) => getComputedStyle(e).color), successColour);
  assert.equal(await page.locator('#recordButton').innerText(), 'Записать с микрофона');
  await page.context().close();
});

pageTest('a drive list without a radio card is a warning, not a success', async () => {
  const page = await openPage(browser, { drives: '[{"root":"D:\\\\","label":"","removable":false,"is_edgetx":false}]' });
  await page.waitForFunction(() => document.getElementById('driveStatus').className !== 'status');
  assert.deepEqual(await statusOf(page, 'driveStatus'), {
    text: 'Найдено дисков: 1, но карты пульта среди них нет. Вставьте SD-карту пульта и обновите список.', kind: 'status warning',
  });
  await page.context().close();
});

pageTest('functions missing from the window are reported in Russian', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.addInitScript(installStandIn, DRIVES);
  await page.addInitScript(() => { delete window.lumWinGetDrives; delete window.lumWinWriteSound; });
  await page.goto(`${origin}/index.html?source=windows_app`);
  await page.waitForFunction(() => document.getElementById('driveStatus').className === 'status error');
  const missing = 'Эта функция недоступна в окне программы. Обновите или переустановите Lumirek.';
  assert.equal(await page.locator('#driveStatus').innerText(), `Не удалось получить список дисков. ${missing}`);
  await page.click('#toneButton');
  await page.evaluate(() => { // a card chosen before the list was lost
    document.getElementById('driveList').innerHTML = '<label class="drive"><input type="radio" name="drive" value="E:\\" checked></label>';
  });
  assert.deepEqual(await clickFor(page, 'writeButton', 'resultStatus'), { text: missing, kind: 'status error' });
  await context.close();
});

const PLAIN_TAB_NOTE = 'Страница открыта в обычном браузере: запись на карту пульта и сохранение через окно Windows есть только в программе Lumirek для Windows. Звук можно прослушать и скачать.';

pageTest('opened by the program in a browser, the page says the engine is missing, how to install it, and offers downloads', async () => {
  const page = await openPage(browser, { native: false, query: '?source=windows_app' });
  const note = await page.locator('#platformNote').innerText();
  assert.match(note, /^Lumirek открыл приложение в браузере: на этом компьютере нет встроенного движка окна программы — среды Microsoft Edge WebView2\./);
  assert.match(note, /установите WebView2 Runtime: на странице загрузки Microsoft выберите «Evergreen Bootstrapper», запустите скачанный файл, затем закройте это окно и снова запустите Lumirek\.$/);
  assert.doesNotMatch(note, /только в программе Lumirek/);
  const link = page.locator('#platformNote a');
  assert.deepEqual(await link.evaluate((a) => [a.href, a.target, a.rel, a.textContent]),
    ['https://developer.microsoft.com/microsoft-edge/webview2/', '_blank', 'noopener', 'странице загрузки Microsoft']);
  for (const hidden of ['#driveSection', '#writeButton', '#openFolderButton']) assert.equal(await page.locator(hidden).isVisible(), false, hidden);
  await page.click('#toneButton');
  const [sound] = await Promise.all([page.waitForEvent('download'), page.click('#saveSoundButton')]);
  assert.equal(sound.suggestedFilename(), 'hello.wav');
  await page.context().close();

  // Any other address keeps the text of an ordinary tab.
  for (const query of ['', '?source=web']) {
    const tab = await openPage(browser, { native: false, query });
    assert.equal(await tab.locator('#platformNote').innerText(), PLAIN_TAB_NOTE, query);
    assert.equal(await tab.locator('#platformNote a').count(), 0);
    await tab.context().close();
  }
});

pageTest('in an ordinary browser tab the page says so, plays the sound and downloads it', async () => {
  const page = await openPage(browser, { native: false, query: '' });
  assert.equal(await page.locator('#platformNote').innerText(), PLAIN_TAB_NOTE);
  for (const hidden of ['#driveSection', '#writeButton', '#openFolderButton']) assert.equal(await page.locator(hidden).isVisible(), false, hidden);

  await page.click('#toneButton');
  const duration = await page.evaluate(async () => {
    const player = document.getElementById('player');
    if (player.readyState < 1) await new Promise((resolve) => player.addEventListener('loadedmetadata', resolve, { once: true }));
    return player.duration;
  });
  assert.ok(Math.abs(duration - 1) < 0.01, `the player holds the 1 s sound: ${duration}`);

  const [sound] = await Promise.all([page.waitForEvent('download'), page.click('#saveSoundButton')]);
  assert.equal(sound.suggestedFilename(), 'hello.wav');
  assert.equal(wavFacts(await sound.path()).frames, 32000);
  const [pack] = await Promise.all([page.waitForEvent('download'), page.click('#savePackButton')]);
  assert.equal(pack.suggestedFilename(), 'lumirek-voice-pack-ru.zip');
  execFileSync('unzip', ['-tq', await pack.path()]);
  assert.equal((await statusOf(page, 'resultStatus')).text, 'Файл «lumirek-voice-pack-ru.zip» передан браузеру для скачивания.');

  // The help link opens in a new tab of the browser.
  await page.context().route('https://manual.edgetx.org/**', (route) => route.fulfill({ contentType: 'text/html', body: 'help' }));
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('#helpLink')]);
  await popup.waitForLoadState();
  assert.equal(popup.url(), 'https://manual.edgetx.org/');
  await page.context().close();
});

// ---- Layout at the window's default and minimum size, at 100 % and 200 % ----

// The program sizes its window in physical pixels, so at 200 % the page gets half as many CSS pixels.
const WINDOWS = [
  { name: 'default-100', width: 1320, height: 860, scale: 1 },
  { name: 'default-200', width: 1320, height: 860, scale: 2 },
  { name: 'minimum-100', width: 420, height: 620, scale: 1 },
  { name: 'minimum-200', width: 420, height: 620, scale: 2 },
];
const LONG_WRITE = '{"ok":true,"path":"E:\\\\SOUNDS\\\\ru\\\\приветствие_пилота_на_взлёте.wav","folder":"E:\\\\SOUNDS\\\\ru"}';
const LONG_SAVE = '{"ok":true,"path":"C:\\\\Users\\\\Иван Петрович\\\\Documents\\\\Lumirek\\\\SOUNDS\\\\ru\\\\приветствие.wav"}';

// Words that the layout split across lines. A path may break after a separator (a file name
// after an underscore) and a compound word after its hyphen; a number stays with its unit (a
// no-break space joins them).
function brokenWords() {
  const broken = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (const match of node.data.matchAll(/[^ \t\n\r\\/_-]+[\\/_-]?/g)) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) broken.push(match[0]);
    }
  }
  return broken;
}

const inView = (id) => {
  const rect = document.getElementById(id).getBoundingClientRect();
  // Fractional layout positions against a whole-pixel scroll offset: a pixel of tolerance.
  return rect.height > 0 && rect.top >= -1 && rect.bottom <= window.innerHeight + 1 && rect.left >= 0 && rect.right <= window.innerWidth;
};
const horizontalOverflow = () => document.documentElement.scrollWidth - document.documentElement.clientWidth;

// The entries of a stored ZIP (names and contents), read by Python's zipfile.
function zipEntries(file) {
  const script = `import zipfile, sys, json, base64
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}))`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file]).toString());
}

pageTest('the voice pack goes onto the card with its progress, and its backup path is shown', async () => {
  const page = await openPage(browser);
  await page.waitForFunction(() => document.querySelectorAll('#driveList .drive').length === 3);
  assert.deepEqual(await clickFor(page, 'writePackButton', 'packStatus'),
    { text: 'Сначала запишите фразу или сделайте тестовый тон.', kind: 'status error' });
  assert.deepEqual(await calls(page, 'lumWinWriteVoicePack'), []);
  await page.click('#toneButton');
  // The bar follows the install's progress events while the call runs.
  await page.evaluate(() => {
    window.__progress = [{ files_done: 0, files_total: 1, bytes_done: 0, bytes_total: 2000 },
      { files_done: 1, files_total: 1, bytes_done: 2000, bytes_total: 2000 }];
    window.__bar = [];
    // After the page's own listener, which was added first.
    window.addEventListener('lumwinpackprogress', () => {
      const bar = document.getElementById('packProgress');
      window.__bar.push({ hidden: bar.hidden, value: bar.value, max: bar.max, text: document.getElementById('packStatus').textContent });
    });
  });
  await answer(page, 'lumWinWriteVoicePack', [RESULT.packOk]);
  assert.deepEqual(await clickFor(page, 'writePackButton', 'packStatus'), {
    text: 'Пак записан на карту: файлов 1, из них заменено 1.\nПрежний голос сохранён: C:\\users\\Иван\\Documents\\Lumirek\\Резервные паки\\RADIO1 2026-12-17 16-58-03.zip',
    kind: 'status ok',
  });
  const bar = await page.evaluate(() => window.__bar);
  assert.equal(bar.length, 2);
  assert.deepEqual(bar.map((b) => [b.hidden, b.value, b.max]), [[false, 0, 2000], [false, 2000, 2000]]);
  assert.match(bar[1].text, /^Записано файлов: 1 из 1/);
  assert.equal(await page.locator('#packProgress').isVisible(), false, 'the bar goes once the install is over');
  // The pack holds the sound alone, where the radio reads it.
  const [[root, base64]] = await calls(page, 'lumWinWriteVoicePack');
  assert.equal(root, 'E:\\');
  assert.deepEqual(Object.keys(zipEntries(saveBase64(base64, 'card-pack.zip'))), ['SOUNDS/ru/hello.wav']);

  for (const [result, text, kind] of [
    [RESULT.packNew, 'Пак записан на карту: файлов 3, из них заменено 0.', 'status ok'],
    [RESULT.packBusy, 'Пак уже записывается на карту. Дождитесь окончания записи и повторите.', 'status error'],
    [RESULT.packCanceled, 'Запись пака прервана, карта осталась прежней.', 'status canceled'],
  ]) {
    await answer(page, 'lumWinWriteVoicePack', [result]);
    assert.deepEqual(await clickFor(page, 'writePackButton', 'packStatus'), { text, kind }, result);
  }
  await page.context().close();
});

pageTest('the previous voice comes back from a backup pack that the user picks', async () => {
  const page = await openPage(browser);
  await page.waitForFunction(() => document.querySelectorAll('#driveList .drive').length === 3);
  const backup = Buffer.from('PK\x05\x06' + '\0'.repeat(18), 'binary');
  await answer(page, 'lumWinWriteVoicePack', [RESULT.packNew]);
  await page.evaluate(() => { document.getElementById('packStatus').textContent = ''; });
  const chooser = page.waitForEvent('filechooser');
  await page.click('#restoreButton');
  await (await chooser).setFiles({ name: 'RADIO1 2026-12-17.zip', mimeType: 'application/zip', buffer: backup });
  assert.deepEqual(await waitStatus(page, 'packStatus', ''),
    { text: 'Прежний голос восстановлен из «RADIO1 2026-12-17.zip»: файлов 3.', kind: 'status ok' });
  const [[root, base64]] = await calls(page, 'lumWinWriteVoicePack');
  assert.equal(root, 'E:\\');
  assert.deepEqual(Buffer.from(base64, 'base64'), backup);
  await page.context().close();
});

pageTest('the drive list follows cards plugged in and pulled out, without a click', async () => {
  const page = await openPage(browser);
  await page.waitForFunction(() => document.querySelectorAll('#driveList .drive').length === 3);
  await answer(page, 'lumWinGetDrives', [JSON.stringify([{ root: 'G:\\', label: 'NEW', removable: true, is_edgetx: true }])]);
  await page.evaluate(() => window.dispatchEvent(new Event('lumwindriveschange')));
  await page.waitForFunction(() => document.querySelectorAll('#driveList .drive').length === 1);
  assert.equal(await page.locator('#driveList .drive').innerText(), 'G:\\ «NEW» · съёмный диск\nкарта пульта');
  assert.equal(await page.locator('input[name="drive"]:checked').getAttribute('value'), 'G:\\');
  await page.context().close();
});

async function screenshot(page, name) {
  if (process.env.LUM_SCREENSHOT_DIR) await page.screenshot({ path: join(process.env.LUM_SCREENSHOT_DIR, `${name}.png`) });
}

// One case for each window size.
for (const win of WINDOWS) pageTest(`the result of each action is in view, no word breaks and nothing scrolls sideways, at ${win.name}`, async () => {
  const viewport = { width: win.width / win.scale, height: win.height / win.scale };
  const page = await openPage(browser, { viewport, scale: win.scale });
  await page.waitForFunction(() => document.querySelectorAll('#driveList .drive').length === 3);
  await screenshot(page, `app-${win.name}-start`);
  await page.fill('#fileName', 'приветствие_пилота_на_взлёте');
  await answer(page, 'lumWinWriteSound', [LONG_WRITE]);
  await answer(page, 'lumWinSaveFile', [LONG_SAVE, RESULT.saveCreate]);
  await answer(page, 'lumWinWriteVoicePack', [RESULT.packOk]);
  // Each action starts from the top of the page, as the user finds it; the click scrolls only
  // as far as its button.
  const actions = [
    ['refreshDrives', 'driveStatus'], ['recordButton', 'soundStatus'], ['toneButton', 'soundStatus'],
    ['writeButton', 'resultStatus'], ['openFolderButton', 'resultStatus'], ['saveSoundButton', 'resultStatus'],
    ['savePackButton', 'resultStatus'], ['writePackButton', 'packStatus'],
  ];
  for (const [button, status] of actions) {
    await page.evaluate(() => window.scrollTo(0, 0));
    const result = await clickFor(page, button, status);
    if (button === 'recordButton') await page.waitForFunction(() => document.getElementById('soundStatus').className === 'status warning');
    assert.ok(await page.evaluate(inView, status), `${win.name}: result of ${button} in view: ${result.text} ${JSON.stringify(await page.evaluate((i) => [document.getElementById(i).getBoundingClientRect(), scrollY, innerHeight], status))}`);
    if (button === 'recordButton' || button === 'writeButton') await screenshot(page, `app-${win.name}-${button}`);
    assert.deepEqual(await page.evaluate(brokenWords), [], `${win.name}: after ${button}`);
    assert.equal(await page.evaluate(horizontalOverflow), 0, `${win.name}: after ${button}`);
  }
  await page.context().close();

  // The browser fallback's explanation, with its downloads.
  const fallback = await openPage(browser, { native: false, viewport, scale: win.scale });
  await screenshot(fallback, `fallback-${win.name}`);
  for (const [button, status] of [['toneButton', 'soundStatus'], ['savePackButton', 'resultStatus']]) {
    await fallback.evaluate(() => window.scrollTo(0, 0));
    await Promise.all([button === 'savePackButton' ? fallback.waitForEvent('download') : null, clickFor(fallback, button, status)]);
    assert.ok(await fallback.evaluate(inView, status), `${win.name}: fallback result of ${button} in view`);
  }
  assert.deepEqual(await fallback.evaluate(brokenWords), [], `${win.name}: fallback`);
  assert.equal(await fallback.evaluate(horizontalOverflow), 0, `${win.name}: fallback`);
  await fallback.context().close();
}, { long: true });

describe('the sample page', { concurrency: CONCURRENT_CASES }, () => {
  for (const [name, run] of cases) test(name, { timeout: CASE_LIMIT_MS + 5000 }, run);
});
