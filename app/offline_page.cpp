#include "app/offline_page.h"

#include "app/addresses.h"
#include "app/page_style.h"
#include "common/json_escape.h"

namespace {

constexpr std::string_view kHeadBeforeStyle = R"page(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>Lumirek</title>
<style>
)page";

// After the shared style, up to the preset value of the address field, which is mirror 2's origin.
constexpr std::string_view kHeadBeforeFieldValue =
    R"page(.spin { width: 44px; height: 44px; border: 3px solid rgba(34,211,238,0.2); border-top-color: #22d3ee; border-radius: 50%; margin: 0 auto 16px; animation: s 0.8s linear infinite; }
@keyframes s { to { transform: rotate(360deg); } }
.err { display: none; margin-top: 14px; text-align: left; }
.note { margin: 10px 0 0; }
.note:empty { display: none; }
.note.bad { color: #fca5a5; }
input { width: 100%; box-sizing: border-box; padding: 10px 12px; border-radius: 10px; border: 1px solid #334155; background: #0b101a; color: #fff; margin-bottom: 8px; }
</style>
</head>
<body>
<div class="card">
<div class="spin" id="sp"></div>
<h2 id="ttl">Запуск Lumirek...</h2>
<p id="sub">Подключение к облачному серверу синтеза речи и клонирования голоса (Corvane · WAV 16 бит · 32 кГц · Моно)</p>
<div class="err" id="errBox">
<input id="srvInp" placeholder="https://..." value=")page";

constexpr std::string_view kHeadAfterFieldValue = R"page(">
<button onclick="goManual()">Подключиться к серверу</button>
<p class="note" id="srvMsg" role="status"></p>
</div>
</div>
<script>
// The last server connected to by hand comes written into this text by the program: a document
// loaded from text has no storage of its own.
const mirrors = [
  ')page";

constexpr std::string_view kSeparator = "',\n  '";

constexpr std::string_view kAfterMirrors = "',\n  ";

constexpr std::string_view kTail = R"page(
].filter(Boolean);

async function probe(address) {
  const base = address.split('?')[0].replace(/\/+$/, '');
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 5000);
  try {
    const response = await fetch(base + '/api/v1/health', { method: 'GET', cache: 'no-store', signal: controller.signal });
    if (!response.ok) throw new Error('HTTP ' + response.status);
    return base + '/?source=windows_app';
  } finally {
    clearTimeout(timer);
  }
}

let connecting = false;

// The address is checked like a mirror before the window leaves this page: an address that does
// not answer would strand the user on the engine's error page.
async function goManual() {
  const value = document.getElementById('srvInp').value.trim().replace(/\/+$/, '');
  if (!value || connecting) return;
  connecting = true;
  const note = document.getElementById('srvMsg');
  const button = document.querySelector('#errBox button');
  note.className = 'note';
  note.textContent = 'Проверка сервера...';
  button.disabled = true;
  try {
    await probe(value);
  } catch (e) {
    note.className = 'note bad';
    note.textContent = 'Сервер не отвечает. Проверьте адрес и попробуйте ещё раз.';
    button.disabled = false;
    connecting = false;
    return;
  }
  try {
    if (typeof window.lumWinRememberServer === 'function') await window.lumWinRememberServer(value);
  } catch (e) {
    // Not remembered: the connection goes ahead all the same.
  }
  window.location.replace(value + '/?source=windows_app');
}

Promise.any(mirrors.map(probe)).then(
  (address) => { window.location.replace(address); },
  () => {
    document.getElementById('sp').style.display = 'none';
    document.getElementById('ttl').textContent = 'Не удалось подключиться к облаку';
    document.getElementById('sub').textContent = 'Проверьте интернет-соединение или укажите адрес сервера ниже:';
    document.getElementById('errBox').style.display = 'block';
  });
</script>
</body>
</html>
)page";

}  // namespace

std::string offlineStartPage(const std::array<std::string_view, 4>& mirrorOrigins,
                             std::string_view rememberedServer) {
  std::string page;
  page += kHeadBeforeStyle;
  page += kPageStyle;
  page += kHeadBeforeFieldValue;
  page += mirrorOrigins[1];
  page += kHeadAfterFieldValue;
  page += mirrorEntry(mirrorOrigins[0]);
  for (size_t i = 1; i < mirrorOrigins.size(); ++i) {
    page += kSeparator;
    page += mirrorEntry(mirrorOrigins[i]);
  }
  page += kAfterMirrors;
  page += scriptStringLiteral(rememberedServer);  // the user's own text: only ever a string
  page += kTail;
  return page;
}
