#pragma once
// What the local server answers with: the files of a folder (the web application), or one page
// built for each request (the start page, when there is no web application).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/upload_route.h"

struct ServedContent {
  std::wstring folder;
  // When set, the server's only document: served at "/" and "/index.html" (with any query),
  // and every other target is answered 404. Called on the connection's own thread.
  std::function<std::string()> onlyPage;
  // When set, POSTs to its path are the route's, whatever else is served.
  std::shared_ptr<const UploadRoute> upload;
};

// The whole answer to a request when the content is one page; nothing when it is a folder.
std::optional<std::string> onlyPageAnswer(const ServedContent& content, std::string_view request);
