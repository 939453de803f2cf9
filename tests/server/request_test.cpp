#include "server/request.h"
#include "server/responses.h"

#include <gtest/gtest.h>

namespace {

const std::wstring kRoot = L"C:\\www";

struct TargetCase {
  const char* name;
  std::string request;
  std::string target;  // after the query cut and the default document
};

void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(RequestTarget, IsCutFromTheRequestText) {
  EXPECT_EQ(withDefaultDocument(withoutQuery(requestTarget(GetParam().request))), GetParam().target);
}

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

TEST_P(FilePath, StaysInsideTheRoot) {
  EXPECT_EQ(filePathFor(kRoot, GetParam().target), GetParam().path);
}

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

struct TypeCase {
  const char* name;
  std::wstring path;
  std::string type;
  const char* source;  // where the type is defined, or why the ending gets it
};

void PrintTo(const TypeCase& c, std::ostream* os) {
  *os << c.name;
}

class ContentType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentType, ComesFromTheEndingOfThePath) {
  EXPECT_EQ(contentTypeFor(GetParam().path), GetParam().type) << GetParam().source;
}

constexpr const char* kOctetStream = "application/octet-stream";
constexpr const char* kUnknownKind = "RFC 2046 (IANA): application/octet-stream for data of no known kind";

INSTANTIATE_TEST_SUITE_P(
    Table, ContentType,
    ::testing::Values(
        TypeCase{"Html", L"C:\\www\\index.html", "text/html; charset=utf-8",
                 "HTML standard (IANA text/html)"},
        TypeCase{"UpperCaseCss", L"C:\\www\\STYLE.CSS", "text/css; charset=utf-8",
                 "RFC 2318 (IANA text/css)"},
        TypeCase{"Js", L"C:\\www\\app.js", "application/javascript; charset=utf-8",
                 "RFC 9239 (IANA): an older name of text/javascript that every browser takes"},
        TypeCase{"Png", L"C:\\www\\a.Png", "image/png", "IANA image/png (RFC 2083)"},
        TypeCase{"Svg", L"C:\\www\\a.svg", "image/svg+xml", "IANA image/svg+xml (SVG 1.1)"},
        TypeCase{"Ico", L"C:\\www\\favicon.ico", "image/x-icon", "the type browsers expect of a favicon"},
        TypeCase{"JsonIsNotJs", L"C:\\www\\data.json", "application/json; charset=utf-8",
                 "RFC 8259 (IANA application/json)"},
        TypeCase{"Webmanifest", L"C:\\www\\manifest.webmanifest", "application/manifest+json",
                 "W3C Web Application Manifest (IANA application/manifest+json)"},
        TypeCase{"Mjs", L"C:\\www\\m.mjs", "text/javascript; charset=utf-8",
                 "RFC 9239 (IANA text/javascript, which names .mjs); HTML standard: module scripts need a "
                 "JavaScript type"},
        TypeCase{"Wasm", L"C:\\www\\a.WASM", "application/wasm",
                 "WebAssembly Web API standard: compileStreaming needs application/wasm (IANA)"},
        TypeCase{"Woff2", L"C:\\www\\f.woff2", "font/woff2", "RFC 8081 (IANA font/woff2)"},
        TypeCase{"Woff", L"C:\\www\\f.woff", "font/woff", "RFC 8081 (IANA font/woff)"},
        TypeCase{"Ttf", L"C:\\www\\f.ttf", "font/ttf", "RFC 8081 (IANA font/ttf)"},
        TypeCase{"Otf", L"C:\\www\\f.otf", "font/otf", "RFC 8081 (IANA font/otf)"},
        TypeCase{"Jpg", L"C:\\www\\a.jpg", "image/jpeg", "RFC 2046 (IANA image/jpeg)"},
        TypeCase{"Jpeg", L"C:\\www\\a.jpeg", "image/jpeg", "RFC 2046 (IANA image/jpeg)"},
        TypeCase{"Gif", L"C:\\www\\a.gif", "image/gif", "RFC 2046 (IANA image/gif)"},
        TypeCase{"Webp", L"C:\\www\\a.webp", "image/webp", "RFC 9649 (IANA image/webp)"},
        TypeCase{"Avif", L"C:\\www\\a.avif", "image/avif", "IANA image/avif (AV1 Image File Format)"},
        TypeCase{"Wav", L"C:\\www\\a.wav", "audio/wav",
                 "WAVE (RFC 2361); audio/wav is the name browsers play it under (HTML media elements)"},
        TypeCase{"Mp3", L"C:\\www\\a.mp3", "audio/mpeg", "RFC 3003 (IANA audio/mpeg)"},
        TypeCase{"Ogg", L"C:\\www\\a.ogg", "audio/ogg", "RFC 5334 (IANA audio/ogg)"},
        TypeCase{"M4a", L"C:\\www\\a.m4a", "audio/mp4", "RFC 4337 (IANA audio/mp4)"},
        TypeCase{"Flac", L"C:\\www\\a.flac", "audio/flac", "RFC 9639 (IANA audio/flac)"},
        TypeCase{"Txt", L"C:\\www\\a.txt", "text/plain; charset=utf-8", "RFC 2046 (IANA text/plain)"},
        TypeCase{"Csv", L"C:\\www\\a.csv", "text/csv; charset=utf-8", "RFC 4180 (IANA text/csv)"},
        TypeCase{"SourceMap", L"C:\\www\\app.js.map", "application/json; charset=utf-8",
                 "a source map is JSON (ECMA-426; RFC 8259, IANA application/json)"},
        TypeCase{"Xml", L"C:\\www\\a.xml", "application/xml", "RFC 7303 (IANA application/xml)"},
        TypeCase{"Pdf", L"C:\\www\\a.pdf", "application/pdf", "RFC 8118 (IANA application/pdf)"},
        TypeCase{"Zip", L"C:\\www\\pack.zip", "application/zip", "IANA application/zip"},
        TypeCase{"OnnxModel", L"C:\\www\\voice.onnx", kOctetStream, kUnknownKind},
        TypeCase{"Bin", L"C:\\www\\weights.bin", kOctetStream, kUnknownKind},
        TypeCase{"HtmIsNotHtml", L"C:\\www\\page.htm", kOctetStream, "only .html is taken for HTML"},
        TypeCase{"NoExtension", L"C:\\www\\LICENSE", kOctetStream, kUnknownKind},
        TypeCase{"EndingAlone", L".js", "application/javascript; charset=utf-8",
                 "the ending is all that counts"},
        TypeCase{"ShorterThanAnyEnding", L"js", kOctetStream, "no dot, no ending"}),
    [](const auto& info) { return info.param.name; });

TEST(HeaderBlock, EndsAtTheFirstBlankLine) {
  EXPECT_FALSE(headerBlockEnded(""));
  EXPECT_FALSE(headerBlockEnded("GET /app.js HTTP/1.1\r\n"));
  EXPECT_FALSE(headerBlockEnded("GET /app.js HTTP/1.1\r\nHost: x\r\n"));
  EXPECT_FALSE(headerBlockEnded("GET /app.js HTTP/1.1\r\nHost: x\r\n\r"));
  EXPECT_TRUE(headerBlockEnded("GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(headerBlockEnded("GET /app.js HTTP/1.1\r\n\r\nbody"));
  EXPECT_TRUE(headerBlockEnded("GET /app.js HTTP/1.1\nHost: x\n\n"));
}

TEST(Responses, FixedAnswersHaveTheirExactLengths) {
  EXPECT_EQ(kBadRequestResponse.size(), 66u);
  EXPECT_EQ(kForbiddenResponse.size(), 64u);
  EXPECT_EQ(kNotFoundResponse.size(), 99u);
  EXPECT_TRUE(kNotFoundResponse.ends_with("\r\n\r\nNot Found"));
}

TEST(Responses, SuccessHeaderHasFiveLines) {
  EXPECT_EQ(successHeader("image/png", 4294967295u),
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4294967295\r\n"
            "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(successHeader("text/html; charset=utf-8", 0),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
            "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");
}

}  // namespace
