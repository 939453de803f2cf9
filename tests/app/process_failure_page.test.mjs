// The reload page for a renderer that keeps failing, in headless Chromium: loaded from text as
// the window loads it, it shows the reason and its button brings the application back.
// Usage: node process_failure_page.test.mjs EMULATOR process_failure_page_dump.exe
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium } from '../browser/launch.mjs';

const [emulator, dumpExe] = process.argv.slice(2);

let browser = null;
let application = null;
let applicationAddress = '';

before(async () => {
  application = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end('<!DOCTYPE html><title>application</title><p id="app">Lumirek</p>');
  });
  const port = await new Promise((resolve) => application.listen(0, '127.0.0.1', () => resolve(application.address().port)));
  applicationAddress = `http://127.0.0.1:${port}/index.html?source=windows_app`;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  application?.closeAllConnections();
  application?.close();
});

const dump = (args, input) => execFileSync(emulator, [dumpExe, ...args], { input }).toString('utf8');

test('shows the reason on the dark background and goes back to the application address', async () => {
  const page = await browser.newPage();
  await page.setContent(dump(['address', applicationAddress]));
  assert.equal(await page.locator('#reason').textContent(), 'Процесс страницы завершился с ошибкой.');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(9, 13, 22)');
  await page.getByRole('button', { name: 'Перезагрузить' }).click();
  await page.waitForURL(applicationAddress);
  assert.equal(await page.locator('#app').textContent(), 'Lumirek');
  await page.close();
});

test('puts a page loaded from text back, whose scripts run and still see the init script', async () => {
  const startPage = '<!DOCTYPE html><html lang="ru"><head><title>Старт</title></head><body>' +
    '<p id="start">Запуск Lumirek — "кавычки" и \\ обратная черта</p>' +
    '<script>document.getElementById("start").dataset.native = String(window.__LUM_WINDOWS_NATIVE__);</script>' +
    '</body></html>';
  const page = await browser.newPage();
  await page.setContent(dump(['html'], startPage));
  // What the init script set on the document, as the engine does for every document it creates.
  await page.evaluate(() => { window.__LUM_WINDOWS_NATIVE__ = true; });
  await page.getByRole('button', { name: 'Перезагрузить' }).click();
  await page.locator('#start').waitFor();
  assert.equal(await page.locator('#start').textContent(), 'Запуск Lumirek — "кавычки" и \\ обратная черта');
  assert.equal(await page.locator('#start').getAttribute('data-native'), 'true');
  assert.equal(await page.title(), 'Старт');
  assert.equal(await page.locator('#reason').count(), 0);
  await page.close();
});
