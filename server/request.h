#pragma once
// What a request asks for, worked out from its text alone, before any file-system access.
#include <string>
#include <string_view>

// Longest request text read before the answer; what a longer request sends beyond it is read
// and dropped after the answer.
inline constexpr std::size_t kMaxRequestBytes = 16 * 1024;

// True once the received bytes hold the blank line that ends the header block (CR LF CR LF, or
// bare line feeds), so that receiving can stop: a client may write its request in many pieces.
bool headerBlockEnded(std::string_view received);

// The bytes between the first and the second space of the request text, or "/" when there
// are not two spaces. The search runs over the whole text, not only the request line.
std::string requestTarget(std::string_view request);
// The target up to its first "?"; a "#" and what follows it stay.
std::string withoutQuery(std::string_view target);
// "/index.html" for the root ("" or "/"), the target itself otherwise.
std::string withDefaultDocument(std::string_view target);

// A NUL or another control character (C0 or DEL) in the target: no file name holds one, and
// a NUL would let the requester choose the content type (/data.png<NUL>.html). Answered 400.
bool holdsControlCharacter(std::string_view target);
// Any ".." in the target, wherever it stands: answered 403.
bool climbsOutOfRoot(std::string_view target);
// A colon anywhere (alternate data streams, drive letters) or a path segment that Windows takes
// for a device (CON, NUL, COM1, LPT1 ...): such a target would open something other than a plain
// file under the served folder, so it is answered 404.
bool reachesBeyondPlainFiles(std::string_view target);

// The served folder joined with the target, every "/" turned into a backslash; the target always
// starts with a backslash in the result, so the path stays inside the folder.
std::wstring filePathFor(const std::wstring& root, std::string_view target);

// The Content-Type value for a file path, by a case-insensitive test of its ending; a file of an
// unknown kind (model weights, .bin, .onnx among them) is application/octet-stream.
std::string_view contentTypeFor(std::wstring_view path);

// What a request text resolves to: malformed (400), refused (403), not found (404) or a file
// path to serve.
struct ResolvedRequest {
  enum class Kind { BadRequest, Forbidden, NotFound, File };
  Kind kind;
  std::wstring path;  // set for Kind::File
};
ResolvedRequest resolveRequest(const std::wstring& root, std::string_view request);
