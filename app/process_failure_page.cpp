#include "app/process_failure_page.h"

#include <string_view>

#include "webview/call_message.h"

namespace {

constexpr std::string_view kPageBeforeReason = R"page(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>Lumirek</title>
<style>
body { margin: 0; height: 100vh; display: flex; align-items: center; justify-content: center; background: #090d16; color: #f8fafc; font-family: 'Segoe UI', system-ui, sans-serif; }
.card { max-width: 460px; width: 90%; padding: 28px; border-radius: 18px; background: #111827; border: 1px solid rgba(34,211,238,0.28); text-align: center; box-shadow: 0 20px 50px rgba(0,0,0,0.55); }
h2 { margin: 0 0 8px; font-size: 20px; }
p { margin: 0 0 16px; font-size: 13px; color: #94a3b8; line-height: 1.5; }
button { width: 100%; padding: 10px 14px; border-radius: 10px; border: 0; cursor: pointer; font-weight: 700; background: linear-gradient(135deg, #0284c7, #22d3ee); color: #fff; }
</style>
</head>
<body>
<div class="card">
<h2>Страница перестала работать</h2>
<p id="reason">)page";

constexpr std::string_view kPageBeforeScript = R"page(</p>
<p>Сбой повторился сразу после перезагрузки, поэтому Lumirek ждёт вашей команды.</p>
<button id="reload" onclick="reloadApplication()">Перезагрузить</button>
</div>
<script>
function reloadApplication() {
)page";

constexpr std::string_view kPageEnd = R"page(}
</script>
</body>
</html>
)page";

// A script string literal that cannot end the script element it stands in.
std::string inlineScriptLiteral(std::string_view text) {
  std::string literal;
  for (const char c : webview::scriptStringLiteral(text)) {
    if (c == '<') {
      literal += "\\u003c";
    } else {
      literal += c;
    }
  }
  return literal;
}

}  // namespace

std::string processFailureReason(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                 std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason) {
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) return "Страница не отвечает.";
  switch (reason.value_or(COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED)) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE:
      return "Страница не отвечает.";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED:
      return "Процесс страницы был остановлен.";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED:
      return "Процесс страницы завершился с ошибкой.";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED:
      return "Процесс страницы не удалось запустить.";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY:
      return "Странице не хватило памяти.";
    case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED:
      return "Папка с данными встроенного браузера была удалена.";
    default:
      return "Процесс страницы неожиданно завершился.";
  }
}

std::string processFailurePage(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                               std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason,
                               const ApplicationDocument& application) {
  std::string page(kPageBeforeReason);
  page += processFailureReason(kind, reason);  // our own texts: nothing to escape
  page += kPageBeforeScript;
  if (!application.address.empty()) {
    page += "  location.replace(" + inlineScriptLiteral(application.address) + ");\n";
  } else {
    page += "  document.open();\n  document.write(" + inlineScriptLiteral(application.html) +
            ");\n  document.close();\n";
  }
  page += kPageEnd;
  return page;
}
