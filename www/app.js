// The sample page: pick the radio's card, make a voice prompt, put it on the card or in a file.
'use strict';

(() => {
  const HELP_URL = 'https://manual.edgetx.org/';
  const WEBVIEW2_URL = 'https://developer.microsoft.com/microsoft-edge/webview2/';
  const $ = (id) => document.getElementById(id);
  const native = LumNative.isWindowsApp();
  // The program opens this address in a browser of its own when its window cannot start.
  const browserFallback = !native && new URLSearchParams(location.search).get('source') === 'windows_app';
  const state = { sound: null, soundUrl: '', seconds: 0, recorder: null, stopTimer: 0, lastFolder: '' };
  const NBSP = '\u00a0';  // keeps a number with its unit on one line

  // A status shows the outcome of the action just taken, so it is brought into view. Paths may
  // break after their separators (and a long file name after an underscore); no other word
  // breaks inside.
  function show(element, kind, text, { reveal = true } = {}) {
    element.className = `status ${kind}`.trim();
    element.replaceChildren();
    text.split(/(?<=[\\/_])/).forEach((part, i) => {
      if (i > 0) element.append(document.createElement('wbr'));
      element.append(part);
    });
    if (reveal && text) element.scrollIntoView({ block: 'nearest' });
  }

  // What the user reads when the window's functions fail: the shell resolves every call with a
  // result envelope, so a missing function or a rejected call is a fault between page and program.
  function bridgeProblem(error) {
    console.error(error);
    if (error instanceof TypeError && /not a function/.test(error.message)) {
      return 'Эта функция недоступна в окне программы. Обновите или переустановите Lumirek.';
    }
    return 'Программа не ответила на запрос. Закройте Lumirek, запустите его снова и повторите.';
  }

  async function callNative(button, element, call, describeSuccess) {
    button.disabled = true;
    try {
      const result = await call();
      if (result && result.ok) show(element, 'ok', describeSuccess(result));
      else if (result && result.canceled) show(element, 'canceled', 'Сохранение отменено.');
      else show(element, 'error', (result && result.error) || 'Неизвестная ошибка.');
      return result;
    } catch (error) {
      show(element, 'error', bridgeProblem(error));
      return null;
    } finally {
      button.disabled = false;
    }
  }

  function fileName() {
    let name = $('fileName').value.trim() || 'sound.wav';
    if (!/\.wav$/i.test(name)) name += '.wav';
    return name;
  }

  const language = () => $('language').value;
  const packName = () => `lumirek-voice-pack-${language()}.zip`;

  function selectedRoot() {
    const checked = document.querySelector('input[name="drive"]:checked');
    return checked ? checked.value : '';
  }

  // ---- Drives ----

  function renderDrives(drives) {
    const list = $('driveList');
    const previous = selectedRoot();
    list.replaceChildren();
    for (const drive of drives) {
      const card = document.createElement('label');
      card.className = drive.is_edgetx ? 'drive radio' : 'drive';
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = 'drive';
      input.value = drive.root;
      const text = document.createElement('span');
      text.textContent = `${drive.root}${drive.label ? ` «${drive.label}»` : ''} · ${drive.removable ? 'съёмный диск' : 'локальный диск'}`;
      card.append(input, text);
      if (drive.is_edgetx) {
        const badge = document.createElement('span');
        badge.className = 'badge';
        badge.textContent = 'карта пульта';
        card.append(badge);
      }
      list.append(card);
    }
    const inputs = [...list.querySelectorAll('input')];
    const keep = inputs.find((input) => input.value === previous);
    const radio = inputs.find((input, i) => drives[i].is_edgetx);
    if (keep || radio) (keep || radio).checked = true;
  }

  async function refreshDrives({ reveal = true } = {}) {
    const status = $('driveStatus');
    show(status, '', 'Ищем диски…', { reveal });
    try {
      const drives = await LumNative.getDrives();
      renderDrives(drives);
      const cards = drives.filter((drive) => drive.is_edgetx).length;
      if (drives.length === 0) show(status, 'error', 'Дисков не найдено. Вставьте SD-карту пульта и обновите список.', { reveal });
      else if (cards === 0) show(status, 'warning', `Найдено дисков: ${drives.length}, но карты пульта среди них нет. Вставьте SD-карту пульта и обновите список.`, { reveal });
      else show(status, 'ok', `Найдено дисков: ${drives.length}, из них карт пульта: ${cards}.`, { reveal });
    } catch (error) {
      show(status, 'error', `Не удалось получить список дисков. ${bridgeProblem(error)}`, { reveal });
    }
  }

  // ---- Sound ----

  function setSound(samples, origin, kind = 'ok') {
    state.sound = LumWav.encode(samples);
    state.seconds = samples.length / LumWav.RATE;
    if (state.soundUrl) URL.revokeObjectURL(state.soundUrl);
    state.soundUrl = URL.createObjectURL(new Blob([state.sound], { type: 'audio/wav' }));
    const player = $('player');
    player.src = state.soundUrl;
    player.hidden = false;
    const seconds = state.seconds.toFixed(1).replace('.', ',');
    show($('soundStatus'), kind,
      `${origin}: ${seconds}${NBSP}с, ${state.sound.length}${NBSP}байт (WAV, 16${NBSP}бит, 32${NBSP}кГц, моно).`);
  }

  function microphoneProblem(error) {
    if (error && error.name === 'NotFoundError') return 'Микрофон не найден';
    if (error && (error.name === 'NotAllowedError' || error.name === 'SecurityError')) return 'Доступ к микрофону запрещён';
    console.error(error);
    return 'Микрофон недоступен';
  }

  async function stopRecording() {
    const recorder = state.recorder;
    state.recorder = null;
    clearTimeout(state.stopTimer);
    const button = $('recordButton');
    button.classList.remove('recording');
    button.textContent = 'Записать с микрофона';
    button.disabled = true;
    try {
      const samples = await recorder.stop();
      if (samples.length === 0) show($('soundStatus'), 'error', 'Запись пуста: микрофон ничего не передал.');
      else setSound(samples, 'Запись с микрофона');
    } finally {
      button.disabled = false;
    }
  }

  async function toggleRecording() {
    if (state.recorder) return stopRecording();
    const button = $('recordButton');
    button.disabled = true;
    try {
      state.recorder = await LumWav.startRecording();
      button.classList.add('recording');
      button.textContent = 'Остановить запись';
      show($('soundStatus'), '', `Идёт запись (не дольше ${LumWav.MAX_SECONDS}${NBSP}с)… Нажмите «Остановить запись», когда закончите.`);
      state.stopTimer = setTimeout(() => state.recorder && stopRecording(), LumWav.MAX_SECONDS * 1000);
    } catch (error) {
      // Not what was asked for: a warning, never the colour of success.
      setSound(LumWav.tone(), `${microphoneProblem(error)}, голос не записан. Вместо записи сделан тестовый тон`, 'warning');
    } finally {
      button.disabled = false;
    }
  }

  function needSound(element) {
    if (state.sound) return true;
    show(element, 'error', 'Сначала запишите фразу или сделайте тестовый тон.');
    return false;
  }

  function voicePack() {
    const readme = 'Голосовой пак Lumirek.\r\nСкопируйте папку SOUNDS в корень SD-карты пульта EdgeTX или OpenTX.\r\n';
    return LumZip.build([
      { name: `SOUNDS/${language()}/${fileName()}`, data: state.sound },
      { name: 'readme.txt', data: new TextEncoder().encode(readme) },
    ]);
  }

  // What goes onto the card: the sounds alone, laid out as the radio reads them.
  function cardPack() {
    return LumZip.build([{ name: `SOUNDS/${language()}/${fileName()}`, data: state.sound }]);
  }

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    show($('resultStatus'), 'ok', `Файл «${name}» передан браузеру для скачивания.`);
  }

  // ---- Card and files ----

  async function writeToCard() {
    const status = $('resultStatus');
    if (!needSound(status)) return;
    const root = selectedRoot();
    if (!root) return show(status, 'error', 'Выберите карту памяти в списке дисков.');
    const result = await callNative($('writeButton'), status,
      () => LumNative.writeSound(root, language(), fileName(), state.sound),
      (r) => `Записано на карту: ${r.path}\nПапка: ${r.folder}`);
    if (result && result.ok) state.lastFolder = result.folder;
  }

  async function openCardFolder() {
    const status = $('resultStatus');
    const root = selectedRoot();
    let folder = state.lastFolder;
    if (!folder && !root) return show(status, 'error', 'Выберите карту памяти в списке дисков.');
    if (!folder) folder = `${root}${/[\\/]$/.test(root) ? '' : '\\'}SOUNDS\\${language()}`;
    await callNative($('openFolderButton'), status, () => LumNative.openSoundsFolder(folder), () => `Открыта папка: ${folder}`);
  }

  async function saveSound() {
    const status = $('resultStatus');
    if (!needSound(status)) return;
    if (!native) return download(fileName(), state.sound, 'audio/wav');
    await callNative($('saveSoundButton'), status, () => LumNative.saveFile(fileName(), state.sound), (r) => `Сохранено: ${r.path}`);
  }

  async function savePack() {
    const status = $('resultStatus');
    if (!needSound(status)) return;
    const pack = voicePack();
    if (!native) return download(packName(), pack, 'application/zip');
    await callNative($('savePackButton'), status, () => LumNative.saveFile(packName(), pack), (r) => `Голосовой пак сохранён: ${r.path}`);
  }

  // ---- Voice pack on the card ----

  const sizeText = (bytes) => `${(bytes / 1048576).toFixed(1).replace('.', ',')}${NBSP}МБ`;

  function showPackProgress(progress) {
    const bar = $('packProgress');
    bar.hidden = false;
    bar.max = Math.max(progress.bytes_total, 1);
    bar.value = progress.bytes_done;
    show($('packStatus'), '', `Записано файлов: ${progress.files_done} из ${progress.files_total} (${sizeText(progress.bytes_done)} из ${sizeText(progress.bytes_total)})…`, { reveal: false });
  }

  function describePackResult(result) {
    const lines = [`Пак записан на карту: файлов ${result.files_written}, из них заменено ${result.files_replaced}.`];
    if (result.backup) lines.push(`Прежний голос сохранён: ${result.backup}`);
    return lines.join('\n');
  }

  async function installPack(button, pack, describe) {
    const status = $('packStatus');
    const root = selectedRoot();
    if (!root) return show(status, 'error', 'Выберите карту памяти в списке дисков.');
    const buttons = [$('writePackButton'), $('restoreButton')];
    buttons.forEach((b) => { b.disabled = true; });
    show(status, '', 'Записываем пак на карту…');
    try {
      const result = await LumNative.writeVoicePack(root, pack);
      if (result && result.ok) show(status, 'ok', describe(result));
      else if (result && result.canceled) show(status, 'canceled', 'Запись пака прервана, карта осталась прежней.');
      else show(status, 'error', (result && result.error) || 'Неизвестная ошибка.');
    } catch (error) {
      show(status, 'error', bridgeProblem(error));
    } finally {
      $('packProgress').hidden = true;
      buttons.forEach((b) => { b.disabled = false; });
    }
  }

  function writePack() {
    if (!needSound($('packStatus'))) return;
    return installPack($('writePackButton'), cardPack(), describePackResult);
  }

  async function restoreBackup() {
    const input = $('backupFile');
    const file = input.files[0];
    input.value = '';
    if (!file) return;
    await installPack($('restoreButton'), file, (result) => {
      const lines = [`Прежний голос восстановлен из «${file.name}»: файлов ${result.files_written}.`];
      if (result.backup) lines.push(`Голос, который он заменил, сохранён: ${result.backup}`);
      return lines.join('\n');
    });
  }

  function openHelp() {
    if (native) LumNative.openExternal(HELP_URL).catch(() => {});
    else window.open(HELP_URL, '_blank', 'noopener');
  }

  // ---- Start ----

  const note = $('platformNote');
  if (native) {
    note.hidden = true;
  } else if (browserFallback) {
    document.body.classList.add('browser-tab');
    note.classList.add('browser');
    const link = document.createElement('a');
    link.href = WEBVIEW2_URL;
    link.target = '_blank';
    link.rel = 'noopener';
    link.textContent = 'странице загрузки Microsoft';
    note.append(
      'Lumirek открыл приложение в браузере: на этом компьютере нет встроенного движка окна программы — среды Microsoft Edge WebView2. ' +
        'Поэтому запись на карту пульта и сохранение через окно Windows недоступны: звук и голосовой пак можно прослушать и скачать. ',
      'Чтобы работать в окне Lumirek, установите WebView2 Runtime: на ', link,
      ' выберите «Evergreen Bootstrapper», запустите скачанный файл, затем закройте это окно и снова запустите Lumirek.');
  } else {
    document.body.classList.add('browser-tab');
    note.classList.add('browser');
    note.textContent = 'Страница открыта в обычном браузере: запись на карту пульта и сохранение через окно Windows есть только в программе Lumirek для Windows. Звук можно прослушать и скачать.';
  }

  $('refreshDrives').addEventListener('click', () => refreshDrives());
  $('recordButton').addEventListener('click', toggleRecording);
  $('toneButton').addEventListener('click', () => setSound(LumWav.tone(), 'Тестовый тон'));
  $('writeButton').addEventListener('click', writeToCard);
  $('openFolderButton').addEventListener('click', openCardFolder);
  $('saveSoundButton').addEventListener('click', saveSound);
  $('savePackButton').addEventListener('click', savePack);
  $('helpLink').addEventListener('click', openHelp);
  $('writePackButton').addEventListener('click', writePack);
  $('restoreButton').addEventListener('click', () => $('backupFile').click());
  $('backupFile').addEventListener('change', restoreBackup);
  $('driveList').addEventListener('change', () => { state.lastFolder = ''; });
  $('language').addEventListener('change', () => { state.lastFolder = ''; });
  if (native) {
    LumNative.onDrivesChange(() => refreshDrives({ reveal: false }));
    LumNative.onPackProgress(showPackProgress);
    refreshDrives({ reveal: false });
  }
})();
