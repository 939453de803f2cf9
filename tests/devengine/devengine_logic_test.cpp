// The development engine's text handling: JSON between the page and the host, the command line
// that starts the browser, and the reasons it gives for processes that ended.
#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include "devengine/protocol/arguments.h"
#include "devengine/protocol/execution_contexts.h"
#include "devengine/protocol/failure_reason.h"
#include "devengine/protocol/json.h"
#include "devengine/protocol/key_report.h"
#include "devengine/protocol/page_message.h"

namespace devengine {
namespace {

// Page text passes through the protocol's JSON unchanged, including what UTF-8 cannot carry.
TEST(DevEngineJson, StringsSurviveAParseAndADump) {
  const std::wstring cases[] = {
      L"plain",
      L"quotes \" and backslashes \\ and \\\"",
      L"Пульт «TX16S» — звук",
      L"\U0001F3A7 a pair of surrogates",
      std::wstring(L"lone \xD800 high and \xDC00 low"),
      L"controls \n\r\t\b\f\x01\x1F",
      L"line separators \x2028\x2029",
      std::wstring(L"nul \0 inside", 12),
      L"script's </script> and \x7F",
      std::wstring(100000, L'A') + L"\"\xD83C\xDFA7\xD800" + std::wstring(70000, L'/') + L"\x2028\\",
  };
  for (const std::wstring& text : cases) {
    const std::string literal = jsonStringLiteral(text);
    const std::optional<Json> parsed = parseJson(literal);
    ASSERT_TRUE(parsed) << literal;
    EXPECT_EQ(parsed->asString(), text) << literal;
    EXPECT_EQ(parseJson(Json(text).dump())->asString(), text);
  }
}

// Text written as JSON once, ahead of the message around it, goes into the message as it is.
TEST(DevEngineJson, RawTextIsWrittenAsItIs) {
  const std::wstring text = L"it's <b> \xD800 «Пульт»";
  Json message = Json::object().set("value", Json::raw(jsonStringLiteral(text)));
  EXPECT_EQ(message.dump(), "{\"value\":" + jsonStringLiteral(text) + "}");
  EXPECT_EQ((*parseJson(message.dump()))["value"].asString(), text);
  EXPECT_EQ(jsonStringLiteral(L"it's <b>"), R"("it\u0027s \u003cb>")");
}

TEST(DevEngineJson, DocumentsAreReadAndWrittenWhole) {
  const std::optional<Json> message =
      parseJson(R"( {"id": 7, "result": {"value": [1.5, -2, true, null, "a\u0431"]}, "e": {}} )");
  ASSERT_TRUE(message);
  EXPECT_EQ((*message)["id"].asNumber(), 7);
  EXPECT_EQ((*message)["result"]["value"].at(4).asString(), L"a\x0431");
  EXPECT_EQ(message->dump(), R"({"id":7,"result":{"value":[1.5,-2,true,null,"aб"]},"e":{}})");
  EXPECT_TRUE((*message)["missing"]["deeper"].isNull());
  for (const char* broken :
       {"", "{", "[1,]", "{\"a\" 1}", "\"unterminated", "tru", "[1] 2", "\"\x01\"", "\"\\x\""})
    EXPECT_FALSE(parseJson(broken)) << broken;
}

// What the protocol carries as UTF-8 comes back as the same UTF-16 units, lone surrogates
// included; a byte that starts no UTF-8 sequence becomes U+FFFD in text, and makes a JSON
// document unreadable.
TEST(DevEngineTextCodec, SurrogatesSurviveAndBrokenSequencesAreReplaced) {
  for (const std::wstring& text :
       {std::wstring(L"Пульт \U0001F3A7"), std::wstring(L"lone \xD800 and \xDC00"),
        std::wstring(L"\xDBFF\xDFFF at the top"), std::wstring(L"nul \0 inside", 12)})
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(text)), text);
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"a surrogate's three bytes", "\xED\xA0\x80", L"\xD800"},
      {"four bytes", "\xF0\x9F\x8E\xA7", L"\U0001F3A7"},
      {"a stray byte",
       "a\xFF"
       "b",
       L"a\xFFFD"
       "b"},
      {"a lead without its continuation", "\xC3(", L"\xFFFD("},
      {"cut off at the end", "\xE2\x82", L"\xFFFD\xFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.name;
    const bool wellFormed = c.utf16.find(L'\xFFFD') == std::wstring::npos;
    const std::optional<Json> parsed = parseJson("\"" + c.utf8 + "\"");
    EXPECT_EQ(parsed.has_value(), wellFormed) << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->asString(), c.utf16) << c.name;
    }
  }
}

// The browser's arguments reach it as they were meant, whatever they hold.
TEST(DevEngineArguments, QuotedArgumentsReadBackTheSame) {
  const std::wstring arguments[] = {L"plain",
                                    L"with space",
                                    L"",
                                    L"quote\"inside",
                                    L"trailing\\",
                                    L"two\\\\",
                                    L"back\\\"quote",
                                    L"profile/Путь с пробелом/EBWebView"};
  std::wstring commandLine = L"program.exe";
  for (const std::wstring& argument : arguments) commandLine += L" " + quoteArgument(argument);
  int count = 0;
  LPWSTR* parsed = CommandLineToArgvW(commandLine.c_str(), &count);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(count, static_cast<int>(std::size(arguments)) + 1);
  for (int i = 0; i < static_cast<int>(std::size(arguments)); ++i) EXPECT_EQ(parsed[i + 1], arguments[i]);
  LocalFree(parsed);
}

// The host's text is read as Windows reads a command line, as WebView2 reads it.
TEST(DevEngineArguments, HostArgumentTextIsSplitAsACommandLine) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"  --a=1\t--rules=\"MAP x 127.0.0.1:1,MAP y z\"  \"\" --b ",
       {"--a=1", "--rules=MAP x 127.0.0.1:1,MAP y z", "", "--b"}},
      {" \t ", {}},
      {R"(--title=\"quoted\" --x)", {R"(--title="quoted")", "--x"}},
      {R"(--name="a \"b\" c")", {R"(--name=a "b" c)"}},
      {R"(--path=C:\dir\ --y)", {R"(--path=C:\dir\)", "--y"}},
      {R"(--path="C:\dir\\" --y)", {R"(--path=C:\dir\)", "--y"}},
      {"--l=\xD0\x9F\xD1\x83\xD0\xBB\xD1\x8C\xD1\x82", {"--l=\xD0\x9F\xD1\x83\xD0\xBB\xD1\x8C\xD1\x82"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(splitArguments(text), expected) << text;
}

// A message from the host goes to the main frame's own world only; with none known (a navigation
// under way, a renderer that ended) it goes nowhere rather than to whatever the browser shows.
TEST(DevEngineContexts, MessageDuringANavigationReachesNoDocument) {
  const ExecutionContexts shown = {{3, {"frame-a", false}}, {4, {"main", true}}, {5, {"child", true}}};
  EXPECT_EQ(mainWorldContext(shown, "main"), 4);
  const std::pair<const char*, ExecutionContexts> none[] = {
      {"cleared for the next document", {}},
      {"only another world of the main frame", {{3, {"main", false}}}},
      {"only a frame's document", {{5, {"child", true}}}},
  };
  for (const auto& [name, contexts] : none)
    EXPECT_EQ(mainWorldContext(contexts, "main"), std::nullopt) << name;
  EXPECT_EQ(mainWorldContext(shown, ""), std::nullopt) << "no main frame known yet";
}

// The page script's payloads become the messages the page posted: short ones whole, long ones
// once their last piece arrived, and a message that cannot be whole never reaches the host.
TEST(DevEnginePageMessages, PiecesMakeTheMessageThePagePosted) {
  struct Step {
    std::wstring payload;
    long long context;
    std::optional<std::wstring> message;  // what the host gets after this payload
    bool isString = true;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a short string", {{L"s12 5 hello[]", 1, L"12 5 hello[]"}, {L"s", 1, L""}}},
      {"a short JSON value", {{L"j{\"a\":[1]}", 1, L"{\"a\":[1]}", false}}},
      {"a long string in pieces",
       {{L"S10:abcd", 1, std::nullopt},
        {L"+ef\xD83C\xDFA7", 1, std::nullopt},
        {L"+hi", 1, L"abcdef\xD83C\xDFA7hi"}}},
      {"a long JSON value whole in its first piece", {{L"J3:[1]", 1, L"[1]", false}}},
      {"a piece from another document", {{L"S4:ab", 1, std::nullopt}, {L"+cd", 2, std::nullopt}}},
      {"a piece past the length",
       {{L"S3:ab", 1, std::nullopt}, {L"+cd", 1, std::nullopt}, {L"+c", 1, std::nullopt}}},
      {"a piece without a first", {{L"+abc", 1, std::nullopt}, {L"sok", 1, L"ok"}}},
      {"a new message before the last piece",
       {{L"S4:ab", 1, std::nullopt}, {L"snext", 1, L"next"}, {L"+cd", 1, std::nullopt}}},
      {"announcements that are not lengths",
       {{L"S:ab", 1, std::nullopt},
        {L"Sx2:ab", 1, std::nullopt},
        {L"S12", 1, std::nullopt},
        {L"S99999999999999999999:a", 1, std::nullopt},
        {L"+ab", 1, std::nullopt}}},
      {"more than memory holds", {{L"S1152921504606846975:ab", 1, std::nullopt}, {L"+cd", 1, std::nullopt}}},
      {"payloads of no kind", {{L"", 1, std::nullopt}, {L"x", 1, std::nullopt}}},
  };
  for (const Case& c : cases) {
    PageMessageAssembly assembly;
    for (const Step& step : c.steps) {
      const std::optional<PageMessage> message = assembly.take(step.payload, step.context);
      ASSERT_EQ(message.has_value(), step.message.has_value())
          << c.name << ": " << std::string(step.payload.begin(), step.payload.end());
      if (!message) continue;
      EXPECT_EQ(message->text, *step.message) << c.name;
      EXPECT_EQ(message->isString, step.isString) << c.name;
    }
  }
}

// The host tells a crash from a process ended from outside by these reasons.
TEST(DevEngineFailureReason, RendererStatusesAndBrowserExitStatusesGiveTheirReasons) {
  const std::pair<const char*, COREWEBVIEW2_PROCESS_FAILED_REASON> renderers[] = {
      {"killed", COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED},
      {"crashed", COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED},
      {"oom", COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY},
      {"oom killed", COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY},
      {"failed to launch", COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED},
      {"abnormal", COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
      {"", COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
  };
  for (const auto& [status, reason] : renderers) EXPECT_EQ(rendererFailureReason(status), reason) << status;

  const std::pair<std::optional<int>, COREWEBVIEW2_PROCESS_FAILED_REASON> browsers[] = {
      {128 + 9, COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED},
      {128 + 15, COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED},
      {128 + 11, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED},
      {128 + 6, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED},
      {1, COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
      {0, COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
      {std::nullopt, COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
  };
  for (const auto& [status, reason] : browsers)
    EXPECT_EQ(browserFailureReason(status), reason) << status.value_or(-1);
}

TEST(DevEngineKeys, WatcherReportsAreReadWholeOrNotAtAll) {
  const std::optional<KeyReport> press = parseKeyReport("press alt+F4 12 -30");
  ASSERT_TRUE(press);
  EXPECT_TRUE(press->pressed);
  EXPECT_EQ(press->key, "alt+F4");
  EXPECT_EQ(press->windowLeft, 12);
  EXPECT_EQ(press->windowTop, -30);
  const std::optional<KeyReport> release = parseKeyReport("release alt+F4 0 0");
  ASSERT_TRUE(release);
  EXPECT_FALSE(release->pressed);
  for (const char* line :
       {"", "press", "press alt+F4", "press alt+F4 1", "press alt+F4 1 2 3", "hold alt+F4 1 2",
        "press alt+F4 x 2", "press alt+F4 1 -", "press  1 2", "press alt+F4 1 2\r"})
    EXPECT_FALSE(parseKeyReport(line)) << line;
}

// As Windows packs them: repeat count 1, the scan code, the context code (Alt), and for a
// release the previous state and the transition bits.
TEST(DevEngineKeys, AltF4IsTheSystemKeyMessageWindowsWouldSend) {
  struct Case {
    const char* line;
    UINT message;
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT32 lParam;
    BOOL menuKeyDown, released;
  };
  const Case cases[] = {
      {"press alt+F4 0 0", WM_SYSKEYDOWN, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 0x203E0001u, TRUE,
       FALSE},
      {"release alt+F4 0 0", WM_SYSKEYUP, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, 0xE03E0001u, TRUE, TRUE},
      {"press F4 0 0", WM_KEYDOWN, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 0x003E0001u, FALSE, FALSE},
      {"release F4 0 0", WM_KEYUP, COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, 0xC03E0001u, FALSE, TRUE},
  };
  for (const Case& test : cases) {
    const std::optional<KeyMessage> key = keyMessage(*parseKeyReport(test.line));
    ASSERT_TRUE(key) << test.line;
    EXPECT_EQ(key->message, test.message) << test.line;
    EXPECT_EQ(key->kind, test.kind) << test.line;
    EXPECT_EQ(key->virtualKey, static_cast<UINT>(VK_F4)) << test.line;
    EXPECT_EQ(static_cast<UINT32>(key->lParam), test.lParam) << test.line;
    EXPECT_EQ(key->status.RepeatCount, 1u) << test.line;
    EXPECT_EQ(key->status.ScanCode, 0x3Eu) << test.line;
    EXPECT_EQ(key->status.IsMenuKeyDown, test.menuKeyDown) << test.line;
    EXPECT_EQ(key->status.WasKeyDown, test.released) << test.line;
    EXPECT_EQ(key->status.IsKeyReleased, test.released) << test.line;
  }
  EXPECT_FALSE(keyMessage(*parseKeyReport("press alt+F5 0 0")));
  EXPECT_FALSE(keyMessage(*parseKeyReport("press ctrl+F4 0 0")));
}

}  // namespace
}  // namespace devengine
