#include "app/process_failure_page.h"

#include <string_view>

#include "app/page_style.h"
#include "common/json_escape.h"

namespace {

constexpr std::string_view kPageBeforeStyle = R"page(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>Lumirek</title>
<style>
)page";

constexpr std::string_view kPageAfterStyle = R"page(</style>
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
  std::string page(kPageBeforeStyle);
  page += kPageStyle;
  page += kPageAfterStyle;
  page += processFailureReason(kind, reason);  // our own texts: nothing to escape
  page += kPageBeforeScript;
  if (!application.address.empty()) {
    page += "  location.replace(" + scriptStringLiteral(application.address) + ");\n";
  } else {
    page += "  document.open();\n  document.write(" + scriptStringLiteral(application.html) +
            ");\n  document.close();\n";
  }
  page += kPageEnd;
  return page;
}
