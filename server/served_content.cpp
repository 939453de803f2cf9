#include "server/served_content.h"

#include "server/request.h"
#include "server/responses.h"

std::optional<std::string> onlyPageAnswer(const ServedContent& content, std::string_view request) {
  if (!content.onlyPage) return std::nullopt;
  if (withDefaultDocument(withoutQuery(requestTarget(request))) != "/index.html")
    return std::string(kNotFoundResponse);
  const std::string page = content.onlyPage();
  return successHeader("text/html; charset=utf-8", page.size()) + page;
}
