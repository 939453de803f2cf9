// The sample page: pick the radio's card, make a voice prompt, put it on the card or in a file.
'use strict';

(() => {
  const HELP_URL = 'https://manual.edgetx.org/';
  const $ = (id) => document.getElementById(id);
  const native = LumNative.isWindowsApp();
  const state = { sound: null, soundUrl: '', seconds: 0, recorder: null, stopTimer: 0, lastFolder: '' };

  function show(element, kind, text) {
    element.className = `status ${kind}`;
    element.textContent = text;
  }

  // Every native call resolves with a result envelope; a rejected promise is a fault of the bridge.
  async function callNative(button, element, call, describeSuccess) {
    button.disabled = true;
    try {
      const result = await call();
      if (result && result.ok) show(element, 'ok', describeSuccess(result));
      else if (result && result.canceled) show(element, 'canceled', 'Сохранение отменено.');
      else show(element, 'error', (result && result.error) || 'Неизвестная ошибка.');
      return result;
    } catch (error) {
      show(element, 'error', `Ошибка: ${error && error.message ? error.message : error}`);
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

  async function refreshDrives() {
    const status = $('driveStatus');
    show(status, '', 'Ищем диски…');
    try {
      const drives = await LumNative.getDrives();
      renderDrives(drives);
      const cards = drives.filter((drive) => drive.is_edgetx).length;
      if (drives.length === 0) show(status, 'error', 'Дисков не найдено. Вставьте SD-карту пульта и обновите список.');
      else show(status, 'ok', `Найдено дисков: ${drives.length}, из них карт пульта: ${cards}.`);
    } catch (error) {
      show(status, 'error', `Не удалось получить список дисков: ${error && error.message ? error.message : error}`);
    }
  }

  // ---- Sound ----

  function setSound(samples, origin) {
    state.sound = LumWav.encode(samples);
    state.seconds = samples.length / LumWav.RATE;
    if (state.soundUrl) URL.revokeObjectURL(state.soundUrl);
    state.soundUrl = URL.createObjectURL(new Blob([state.sound], { type: 'audio/wav' }));
    const player = $('player');
    player.src = state.soundUrl;
    player.hidden = false;
    const seconds = state.seconds.toFixed(1).replace('.', ',');
    show($('soundStatus'), 'ok', `${origin}: ${seconds} с, ${state.sound.length} байт (WAV, 16 бит, 32 кГц, моно).`);
  }

  function microphoneProblem(error) {
    if (error && error.name === 'NotFoundError') return 'микрофон не найден';
    if (error && (error.name === 'NotAllowedError' || error.name === 'SecurityError')) return 'доступ к микрофону запрещён';
    return `микрофон недоступен (${error && error.message ? error.message : error})`;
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
      show($('soundStatus'), '', `Идёт запись (не дольше ${LumWav.MAX_SECONDS} с)… Нажмите «Остановить запись», когда закончите.`);
      state.stopTimer = setTimeout(() => state.recorder && stopRecording(), LumWav.MAX_SECONDS * 1000);
    } catch (error) {
      const problem = microphoneProblem(error);
      setSound(LumWav.tone(), `${problem[0].toUpperCase()}${problem.slice(1)}, вместо записи сделан тестовый тон`);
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

  function openHelp() {
    if (native) LumNative.openExternal(HELP_URL).catch(() => {});
    else window.open(HELP_URL, '_blank', 'noopener');
  }

  // ---- Start ----

  const note = $('platformNote');
  if (native) {
    note.textContent = `Lumirek для Windows (платформа: ${LumNative.platform()}): звуки записываются прямо на SD-карту пульта и сохраняются через окно Windows.`;
  } else {
    document.body.classList.add('browser-tab');
    note.classList.add('browser');
    note.textContent = 'Страница открыта в обычном браузере: запись на карту пульта и сохранение через окно Windows есть только в программе Lumirek для Windows. Звук можно прослушать и скачать.';
  }

  $('refreshDrives').addEventListener('click', refreshDrives);
  $('recordButton').addEventListener('click', toggleRecording);
  $('toneButton').addEventListener('click', () => setSound(LumWav.tone(), 'Тестовый тон'));
  $('writeButton').addEventListener('click', writeToCard);
  $('openFolderButton').addEventListener('click', openCardFolder);
  $('saveSoundButton').addEventListener('click', saveSound);
  $('savePackButton').addEventListener('click', savePack);
  $('helpLink').addEventListener('click', openHelp);
  $('driveList').addEventListener('change', () => { state.lastFolder = ''; });
  $('language').addEventListener('change', () => { state.lastFolder = ''; });
  if (native) refreshDrives();
})();
