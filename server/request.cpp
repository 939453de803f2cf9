/*
 * Turns the raw text of a request into a refusal or the path of a file under a root folder, and
 * picks a content type by a path's ending. resolveRequest runs the steps in order: it cuts out the
 * target, checks it, drops the query, fills in the default page, checks again and builds the
 * Windows path. Percent escapes are not decoded, so the checks see the same characters as the
 * path; decoding added later would have to come before them.
 */
#include "server/request.h"

#include "common/device_names.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cwchar>

bool headerBlockEnded(std::string_view received) {
  // The first pattern is also the tail of the usual \r\n\r\n, so it finds that as well as a bare
  // \n followed by \r\n.
  return received.find("\n\r\n") != std::string_view::npos || received.find("\n\n") != std::string_view::npos;
}

std::string requestTarget(std::string_view request) {
  const auto first = request.find(' ');
  if (first == std::string_view::npos) return "/";
  const auto second = request.find(' ', first + 1);
  if (second == std::string_view::npos) return "/";
  // In "GET /a.css HTTP/1.1" the spaces are at 3 and 10, which leaves the 6 characters of
  // "/a.css".
  return std::string(request.substr(first + 1, second - first - 1));
}

std::string withoutQuery(std::string_view target) {
  return std::string(target.substr(0, target.find('?')));
}

std::string withDefaultDocument(std::string_view target) {
  if (target.empty() || target == "/") return "/index.html";
  return std::string(target);
}

bool holdsControlCharacter(std::string_view target) {
  return std::any_of(target.begin(), target.end(), [](char c) {
    // A plain char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool climbsOutOfRoot(std::string_view target) {
  // Two dots are refused anywhere, so a name such as "/a..b.js" is turned away too.
  return target.find("..") != std::string_view::npos;
}

bool reachesBeyondPlainFiles(std::string_view target) {
  // A colon can name a drive or an alternate data stream of a file, as in "a.txt:s".
  if (target.find(':') != std::string_view::npos) return true;
  std::size_t start = 0;
  while (start <= target.size()) {
    const auto end = target.find_first_of("/\\", start);
    const auto segment =
        target.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Each segment is tested by itself, split at both kinds of slash: "/js/con" gives an empty
    // one, "js" and "con".
    if (namesDevice(utf8ToWide(segment))) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::wstring filePathFor(const std::wstring& root, std::string_view target) {
  std::wstring wideTarget = utf8ToWide(target);
  for (auto& c : wideTarget) {
    if (c == L'/') c = L'\\';
  }
  // Without the leading backslash, root "C:\www" and target "a.txt" would join into "C:\wwwa.txt".
  if (wideTarget.empty() || wideTarget.front() != L'\\') wideTarget.insert(wideTarget.begin(), L'\\');
  return root + wideTarget;
}

std::string_view contentTypeFor(std::wstring_view path) {
  struct Suffix {
    std::wstring_view ending;
    std::string_view type;
  };
  static constexpr std::array kTable{
      Suffix{L".html", "text/html; charset=utf-8"},
      Suffix{L".css", "text/css; charset=utf-8"},
      Suffix{L".js", "application/javascript; charset=utf-8"},
      Suffix{L".png", "image/png"},
      Suffix{L".svg", "image/svg+xml"},
      Suffix{L".ico", "image/x-icon"},
      Suffix{L".json", "application/json; charset=utf-8"},
      Suffix{L".webmanifest", "application/manifest+json"},
      // What a web application of today ships besides: modules, WebAssembly (compiled while it
      // streams only when it comes as application/wasm), fonts, pictures, sound and the like.
      Suffix{L".mjs", "text/javascript; charset=utf-8"},
      Suffix{L".wasm", "application/wasm"},
      Suffix{L".woff2", "font/woff2"},
      Suffix{L".woff", "font/woff"},
      Suffix{L".ttf", "font/ttf"},
      Suffix{L".otf", "font/otf"},
      Suffix{L".jpg", "image/jpeg"},
      Suffix{L".jpeg", "image/jpeg"},
      Suffix{L".gif", "image/gif"},
      Suffix{L".webp", "image/webp"},
      Suffix{L".avif", "image/avif"},
      Suffix{L".wav", "audio/wav"},
      Suffix{L".mp3", "audio/mpeg"},
      Suffix{L".ogg", "audio/ogg"},
      Suffix{L".m4a", "audio/mp4"},
      Suffix{L".flac", "audio/flac"},
      Suffix{L".txt", "text/plain; charset=utf-8"},
      Suffix{L".csv", "text/csv; charset=utf-8"},
      Suffix{L".map", "application/json; charset=utf-8"},
      Suffix{L".xml", "application/xml"},
      Suffix{L".pdf", "application/pdf"},
      Suffix{L".zip", "application/zip"},
  };
  for (const auto& [ending, type] : kTable) {
    // A path shorter than the ending would make the unsigned subtraction below wrap around.
    if (path.size() < ending.size()) continue;
    // A view need not end in a zero character, so its tail is compared as a copy.
    const std::wstring tail(path.substr(path.size() - ending.size()));
    // Case is ignored, so "LOGO.PNG" matches ".png". The endings are literals, so their data ends
    // in the zero this call needs.
    if (_wcsicmp(tail.c_str(), ending.data()) == 0) return type;
  }
  return "application/octet-stream";
}

ResolvedRequest resolveRequest(const std::wstring& root, std::string_view request) {
  const std::string sent = requestTarget(request);
  // The target is checked before the query is cut off, so a control character in the query refuses
  // the request too.
  if (holdsControlCharacter(sent)) return {ResolvedRequest::Kind::BadRequest, {}};
  // The query goes first: "/?x=1" becomes "/" and only then "/index.html".
  const std::string target = withDefaultDocument(withoutQuery(sent));
  if (climbsOutOfRoot(target)) return {ResolvedRequest::Kind::Forbidden, {}};
  if (reachesBeyondPlainFiles(target)) return {ResolvedRequest::Kind::NotFound, {}};
  return {ResolvedRequest::Kind::File, filePathFor(root, target)};
}
