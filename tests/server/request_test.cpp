/*
 * Follows a request from its raw text to the answer's header. The target is cut out, loses its
 * query and may get the default document; resolveRequest then refuses it or allows a file,
 * filePathFor turns a target into a Windows path, and contentTypeFor picks the type from the
 * path's ending. The rest covers finding the end of the header block and the exact bytes of the
 * fixed and successful answers. Everything works on strings, so no file has to exist under the
 * root.
 */
#include "server/request.h"
#include "server/responses.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cwctype>
#include <string_view>
#include <vector>

namespace {

// No trailing backslash: filePathFor puts in the one between root and name.
const std::wstring kRoot = L"C:\\www";

struct TargetCase {
  const char* name;
  std::string request;
  std::string target;  // after the query cut and the default document
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestTarget : public ::testing::TestWithParam<TargetCase> {};

// The query has to go before the default document is chosen: "/?x=1" becomes "/" first, and only
// then "/index.html".
TEST_P(RequestTarget, IsCutFromTheRequestText) {
  EXPECT_EQ(withDefaultDocument(withoutQuery(requestTarget(GetParam().request))), GetParam().target);
}

// The target is whatever lies between the first two spaces, even if the second one is in a later
// header. With fewer than two spaces, or nothing between them, the target is empty and ends as
// "/index.html". The explicit lengths 17 and 4 keep the embedded zero, at which a plain literal
// would end.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTarget,
    ::testing::Values(
        TargetCase{"WindowFirstRequest", "GET /index.html?source=windows_app HTTP/1.1\r\nHost: x\r\n\r\n",
                   "/index.html"},
        TargetCase{"Root", "GET / HTTP/1.1\r\n\r\n", "/index.html"},
        TargetCase{"RootWithQuery", "GET /?x=1 HTTP/1.1\r\n\r\n", "/index.html"},
        TargetCase{"NoSpace", "GET\r\n\r\n", "/index.html"},
        TargetCase{"OneSpace", "GET /app.js", "/index.html"},
        TargetCase{"TwoSpacesInARow", "GET  HTTP/1.1\r\n\r\n", "/index.html"},
        TargetCase{"SecondSpaceInAHeader", "GET /app.js\r\nHost: x\r\n\r\n", "/app.js\r\nHost:"},
        TargetCase{"FragmentKept", "GET /a.js#top HTTP/1.1\r\n", "/a.js#top"},
        TargetCase{"OnlyTheFirstQuestionMarkCuts", "GET /a.js?b?c HTTP/1.1\r\n", "/a.js"},
        TargetCase{"PercentEscapesNotDecoded", "GET /my%20file.png HTTP/1.1\r\n", "/my%20file.png"},
        TargetCase{"FolderGetsNoDefaultDocument", "GET /assets/ HTTP/1.1\r\n", "/assets/"},
        TargetCase{"EmbeddedZeroKept", std::string("GET /a\0b HTTP/1.1", 17), std::string("/a\0b", 4)}),
    [](const auto& info) { return info.param.name; });

struct GuardCase {
  const char* name;
  std::string target;
  ResolvedRequest::Kind kind;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestGuard : public ::testing::TestWithParam<GuardCase> {};

// The whole request line goes in, so the query cut is part of what is tested. A refused request
// must also leave the path empty, so that no caller can open a file by it.
TEST_P(RequestGuard, DecidesBeforeAnyFileIsTouched) {
  const auto resolved = resolveRequest(kRoot, "GET " + GetParam().target + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(resolved.kind, GetParam().kind);
  if (resolved.kind != ResolvedRequest::Kind::File) {
    EXPECT_TRUE(resolved.path.empty());
  }
}

constexpr auto kBadRequest = ResolvedRequest::Kind::BadRequest;
constexpr auto kForbidden = ResolvedRequest::Kind::Forbidden;
constexpr auto kNotFound = ResolvedRequest::Kind::NotFound;
constexpr auto kFile = ResolvedRequest::Kind::File;

// The order of the checks shows where a target breaks two rules. Control characters come first and
// are looked for in the query too: "/\x01/../x" is a bad request. Two dots in a row come next, so
// "/../C:/x" is forbidden, not unknown. Colons and device names come last, after the query is cut,
// which lets "?at=12:30" pass. A device name counts in every folder of the path, in any letter
// case, up to its first dot and without trailing spaces: "/aux .js" is refused, "/a.con" and
// "/com10" are not.
INSTANTIATE_TEST_SUITE_P(
    Attacks, RequestGuard,
    ::testing::Values(
        GuardCase{"EmbeddedNulChoosesNoContentType", std::string("/data.png\0.html", 15), kBadRequest},
        GuardCase{"EmbeddedNulBeforeTheQuery", std::string("/index.html\0?x", 14), kBadRequest},
        GuardCase{"TabInTheTarget", "/app\t.js", kBadRequest},
        GuardCase{"LineFeedInTheTarget", "/app.js\nHost:", kBadRequest},
        GuardCase{"DeleteInTheTarget", "/app\x7F.js", kBadRequest},
        GuardCase{"ControlCharacterInTheQuery", "/index.html?\x01", kBadRequest},
        GuardCase{"ControlCharacterBeforeTraversal", "/\x01/../x", kBadRequest},
        GuardCase{"TraversalWithSlash", "/a/../index.html", kForbidden},
        GuardCase{"TraversalWithBackslash", "/..\\x", kForbidden},
        GuardCase{"TraversalToParentFolder", "/../secret.txt", kForbidden},
        GuardCase{"DotsInsideAFileName", "/notes..txt", kForbidden},
        GuardCase{"TraversalBeforeAColon", "/../C:/x", kForbidden},
        GuardCase{"AlternateDataStream", "/index.html::$DATA", kNotFound},
        GuardCase{"NamedAlternateStream", "/index.html:secret", kNotFound},
        GuardCase{"DriveLetter", "/C:/windows/win.ini", kNotFound},
        GuardCase{"DriveRelativePath", "C:win.ini", kNotFound}, GuardCase{"DeviceNameCon", "/con", kNotFound},
        GuardCase{"DeviceNameConWithExtension", "/con.txt", kNotFound},
        GuardCase{"DeviceNameNulUpperCase", "/NUL", kNotFound},
        GuardCase{"DeviceNameWithTrailingSpace", "/COM1 ", kNotFound},
        GuardCase{"DeviceNameWithSpaceBeforeExtension", "/aux .js", kNotFound},
        GuardCase{"DeviceNameInASubfolder", "/assets/Prn.png", kNotFound},
        GuardCase{"DeviceNameAsAFolder", "/nul/index.html", kNotFound},
        GuardCase{"DeviceNameAfterBackslash", "/assets\\lpt1", kNotFound},
        GuardCase{"DeviceNameConin", "/CONIN$", kNotFound},
        GuardCase{"DeviceNameConoutWithExtension", "/conout$.log", kNotFound},
        GuardCase{"DeviceNameComZero", "/com0", kNotFound},
        GuardCase{"DeviceNameLptNine", "/Lpt9.png", kNotFound},
        GuardCase{"DeviceNameSuperscriptCom", "/COM\xC2\xB9", kNotFound},
        GuardCase{"DeviceNameSuperscriptLpt", "/lpt\xC2\xB3.txt", kNotFound},
        GuardCase{"DeviceNameWithoutLeadingSlash", "nul", kNotFound},
        GuardCase{"PercentEncodedDotsAreNotDecoded", "/%2e%2e/x", kFile},
        GuardCase{"ColonInTheQueryIsCutFirst", "/index.html?at=12:30", kFile},
        GuardCase{"NameStartingLikeADevice", "/console.js", kFile},
        GuardCase{"DeviceNameAfterTheFirstDot", "/a.con", kFile},
        GuardCase{"PortNumberWithTwoDigits", "/com10", kFile}, GuardCase{"PortWithoutNumber", "/lpt", kFile},
        GuardCase{"ConsoleNameWithoutDollar", "/conin.txt", kFile},
        GuardCase{"SuperscriptFourIsNoPort", "/com\xE2\x81\xB4", kFile}),
    [](const auto& info) { return info.param.name; });

struct PathCase {
  const char* name;
  std::string target;
  std::wstring path;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class FilePath : public ::testing::TestWithParam<PathCase> {};

// The target goes straight to filePathFor here, without the guard's checks or the default
// document.
TEST_P(FilePath, StaysInsideTheRoot) {
  EXPECT_EQ(filePathFor(kRoot, GetParam().target), GetParam().path);
}

// An empty target gives the root with its backslash. The UTF-8 bytes D0 97 become the one UTF-16
// unit 0417, while "%20" stays three characters, as nothing decodes escapes.
INSTANTIATE_TEST_SUITE_P(Cases, FilePath,
                         ::testing::Values(PathCase{"Plain", "/index.html", L"C:\\www\\index.html"},
                                           PathCase{"SlashesBecomeBackslashes", "/assets/img/a.png",
                                                    L"C:\\www\\assets\\img\\a.png"},
                                           PathCase{"NoLeadingSlash", "app.js", L"C:\\www\\app.js"},
                                           PathCase{"EmptyTarget", "", L"C:\\www\\"},
                                           PathCase{"Utf8Name", "/\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA.png",
                                                    L"C:\\www\\\x0417\x0432\x0443\x043a.png"},
                                           PathCase{"PercentEscapeKept", "/my%20file.png",
                                                    L"C:\\www\\my%20file.png"}),
                         [](const auto& info) { return info.param.name; });

// The type's essence: what comes before any parameter.
std::string_view essence(std::string_view type) {
  // Without a semicolon find gives npos, and substr then takes the whole type.
  return type.substr(0, type.find(';'));
}

// What the browser does with a file depends on its type: a module script or a stylesheet of the
// wrong type is refused, WebAssembly compiles while it streams only as application/wasm, and a
// picture, a sound or a font is used only under a type of its kind.
TEST(ContentType, EachKindOfFileGetsATypeTheBrowserUsesItUnder) {
  struct Case {
    const wchar_t* name;
    std::vector<std::string_view> essences;  // any of them; one ending in "/" is a whole kind
  };
  // Both spellings are accepted, so the test does not tie the server to one of them.
  const std::vector<std::string_view> javascript{"text/javascript", "application/javascript"};
  const Case cases[] = {
      {L"index.html", {"text/html"}},
      {L"app.js", javascript},
      {L"module.mjs", javascript},
      {L"style.css", {"text/css"}},
      {L"add.wasm", {"application/wasm"}},
      {L"manifest.webmanifest", {"application/manifest+json"}},
      {L"data.json", {"application/json"}},
      {L"app.js.map", {"application/json"}},
      {L"logo.png", {"image/"}},
      {L"logo.svg", {"image/svg+xml"}},
      {L"favicon.ico", {"image/"}},
      {L"photo.jpg", {"image/"}},
      {L"photo.jpeg", {"image/"}},
      {L"anim.gif", {"image/"}},
      {L"photo.webp", {"image/"}},
      {L"photo.avif", {"image/"}},
      {L"voice.wav", {"audio/"}},
      {L"voice.mp3", {"audio/"}},
      {L"voice.ogg", {"audio/"}},
      {L"voice.m4a", {"audio/"}},
      {L"voice.flac", {"audio/"}},
      {L"font.woff2", {"font/"}},
      {L"font.woff", {"font/"}},
      {L"font.ttf", {"font/"}},
      {L"font.otf", {"font/"}},
      {L"notes.txt", {"text/plain"}},
      {L"table.csv", {"text/csv"}},
      {L"feed.xml", {"application/xml", "text/xml"}},
      {L"manual.pdf", {"application/pdf"}},
      {L"pack.zip", {"application/zip"}},
  };
  for (const Case& c : cases) {
    // The path is a temporary that is gone after this line while the type is still read, so the
    // type's text must not live in the path.
    const std::string_view type = essence(contentTypeFor(std::wstring(L"C:\\www\\") + c.name));
    const bool fits = std::any_of(c.essences.begin(), c.essences.end(), [type](std::string_view wanted) {
      // A whole kind also needs a subtype: "image/png" fits "image/", a bare "image/" does not.
      // Other entries must match exactly.
      return wanted.ends_with('/') ? type.starts_with(wanted) && type.size() > wanted.size() : type == wanted;
    });
    EXPECT_TRUE(fits) << testing::PrintToString(std::wstring(c.name)) << " is sent as " << type;
  }
}

TEST(ContentType, TextIsDeclaredAsUtf8) {
  for (const wchar_t* name : {L"index.html", L"app.js", L"module.mjs", L"style.css", L"data.json",
                              L"app.js.map", L"notes.txt", L"table.csv"}) {
    EXPECT_TRUE(contentTypeFor(std::wstring(L"C:\\www\\") + name).ends_with("; charset=utf-8"))
        << testing::PrintToString(std::wstring(name));
  }
}

// The ending alone decides, whatever its letter case and whatever comes before it.
TEST(ContentType, OnlyTheEndingCountsInAnyCase) {
  for (const std::wstring ending :
       {L".html", L".js", L".css", L".wasm", L".png", L".webmanifest", L".json"}) {
    // The lower-case answer is the yardstick for the others; whether it is the right type is
    // checked by the test of each kind.
    const std::string_view type = contentTypeFor(L"C:\\www\\a" + ending);
    std::wstring upper = ending;
    for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    EXPECT_EQ(contentTypeFor(L"C:\\www\\A" + upper), type);
    EXPECT_EQ(contentTypeFor(L"D:\\deep\\folder.with.dots\\file.name" + ending), type);
    EXPECT_EQ(contentTypeFor(ending), type) << "the ending alone";
  }
}

// A name that only looks like a known kind, or of no known kind, gives the browser nothing to run
// or render: model weights and the like are bytes.
TEST(ContentType, LookalikesAndUnknownKindsAreOpaqueBytes) {
  // Only the last ending counts and it must match whole: "app.js.bak" is no script, nor is
  // "app.jsx". "js" and "html" have no dot, so they have no ending at all.
  for (const wchar_t* name : {L"page.htm", L"index.html~", L"app.js.bak", L"app.jsx", L"voice.onnx",
                              L"weights.bin", L"LICENSE", L"js", L"html"}) {
    EXPECT_EQ(contentTypeFor(std::wstring(L"C:\\www\\") + name), "application/octet-stream")
        << testing::PrintToString(std::wstring(name));
  }
}

TEST(HeaderBlock, EndsAtTheFirstBlankLine) {
  EXPECT_FALSE(headerBlockEnded(""));
  EXPECT_FALSE(headerBlockEnded("GET /app.js HTTP/1.1\r\n"));
  EXPECT_FALSE(headerBlockEnded("GET /app.js HTTP/1.1\r\nHost: x\r\n"));
  // One byte short of the blank line: a block that arrives in parts must not be taken as ended
  // early.
  EXPECT_FALSE(headerBlockEnded("GET /app.js HTTP/1.1\r\nHost: x\r\n\r"));
  EXPECT_TRUE(headerBlockEnded("GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(headerBlockEnded("GET /app.js HTTP/1.1\r\n\r\nbody"));
  // Bare line feeds end the block as well.
  EXPECT_TRUE(headerBlockEnded("GET /app.js HTTP/1.1\nHost: x\n\n"));
}

// Each fixed answer announces exactly the body it carries, and ends the connection.
TEST(Responses, FixedAnswersAnnounceTheirBodies) {
  for (const std::string_view answer : {kBadRequestResponse, kForbiddenResponse, kNotFoundResponse}) {
    const auto headerEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string_view::npos) << answer;
    // The +2 keeps the line break of the last header line, so the search for "Connection: close"
    // between two line breaks also works when it comes last.
    const std::string_view header = answer.substr(0, headerEnd + 2);
    const std::string_view body = answer.substr(headerEnd + 4);
    const auto length = header.find("\r\nContent-Length: ");
    ASSERT_NE(length, std::string_view::npos) << answer;
    // "\r\nContent-Length: " is 18 characters long. The search for the line's end starts at length
    // + 2 to step over the match's own line break. For the body "Not Found" the digits left over
    // must be "9".
    const auto digits = header.substr(length + 18, header.find("\r\n", length + 2) - length - 18);
    EXPECT_EQ(std::string(digits), std::to_string(body.size())) << answer;
    EXPECT_NE(header.find("\r\nConnection: close\r\n"), std::string_view::npos) << answer;
  }
  EXPECT_TRUE(kNotFoundResponse.ends_with("\r\n\r\nNot Found"));
}

TEST(Responses, SuccessHeaderHasFiveLines) {
  // The largest 32-bit unsigned value: a signed conversion on the way would show as -1.
  EXPECT_EQ(successHeader("image/png", 4294967295u),
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4294967295\r\n"
            "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");
  // An empty file still announces its length, and a type with a parameter goes in unchanged.
  EXPECT_EQ(successHeader("text/html; charset=utf-8", 0),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
            "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");
}

}  // namespace
