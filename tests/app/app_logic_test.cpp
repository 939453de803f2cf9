#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "app/addresses.h"
#include "app/browser_fallback.h"
#include "app/module_folder.h"
#include "app/offline_page.h"
#include "app/popup_placement.h"
#include "app/process_failure_page.h"
#include "app/process_failure_policy.h"
#include "app/program_port.h"
#include "app/window_placement.h"

namespace {

struct PlacementCase {
  const char* name;
  int screenWidth, screenHeight;
  WindowRect expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.name;
}

class CentredWindowRect : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(CentredWindowRect, LeavesMarginsAndCentres) {
  EXPECT_EQ(centredWindowRect(GetParam().screenWidth, GetParam().screenHeight), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Screens, CentredWindowRect,
                         ::testing::Values(PlacementCase{"FullHd", 1920, 1080, {300, 110, 1320, 860}},
                                           PlacementCase{"Laptop1366", 1366, 768, {23, 30, 1320, 708}},
                                           PlacementCase{"Hd720", 1280, 720, {20, 30, 1240, 660}},
                                           PlacementCase{"Uhd", 3840, 2160, {1260, 650, 1320, 860}},
                                           PlacementCase{
                                               "OddMarginsRoundDown", 1361, 921, {20, 30, 1320, 860}}),
                         [](const auto& info) { return info.param.name; });

struct PopupPlacementCase {
  const char* name;
  WindowRect opener;
  WindowRect workArea;
  int width;
  int height;
  WindowRect expected;
};

class PopupWindowRect : public ::testing::TestWithParam<PopupPlacementCase> {};

TEST_P(PopupWindowRect, CentresOverTheOpenerInsideItsScreen) {
  const PopupPlacementCase& c = GetParam();
  EXPECT_EQ(popupWindowRect(c.opener, c.workArea, c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Openers, PopupWindowRect,
    ::testing::Values(
        PopupPlacementCase{
            "CentredOverOpener", {300, 110, 1320, 860}, {0, 0, 1920, 1040}, 600, 720, {660, 180, 600, 720}},
        PopupPlacementCase{"OpenerHangsOffTheLeft",
                           {-900, 100, 1000, 800},
                           {0, 0, 1920, 1040},
                           600,
                           720,
                           {0, 140, 600, 720}},
        PopupPlacementCase{
            "OpenerLowOnTheScreen", {100, 700, 800, 600}, {0, 0, 1920, 1040}, 600, 720, {200, 320, 600, 720}},
        PopupPlacementCase{"SecondScreenOnTheLeft",
                           {-1700, 100, 1320, 860},
                           {-1920, 0, 1920, 1080},
                           600,
                           720,
                           {-1340, 170, 600, 720}},
        PopupPlacementCase{
            "ScreenSmallerThanThePopup", {0, 0, 800, 500}, {0, 0, 800, 560}, 1200, 1440, {0, 0, 800, 560}},
        PopupPlacementCase{"MinimisedOpenerFarAway",
                           {-32000, -32000, 160, 28},
                           {0, 0, 1920, 1040},
                           600,
                           720,
                           {0, 0, 600, 720}}),
    [](const auto& info) { return info.param.name; });

TEST(LocalApplicationAddress, WritesThePortInDecimal) {
  EXPECT_EQ(localApplicationAddress(8), "http://127.0.0.1:8/index.html?source=windows_app");
  EXPECT_EQ(localApplicationAddress(50123), "http://127.0.0.1:50123/index.html?source=windows_app");
  EXPECT_EQ(localApplicationAddress(65535), "http://127.0.0.1:65535/index.html?source=windows_app");
}

// The ports are pinned: a port that changes with a new version loses what the page stored under
// the old origin. Two users of one machine differ only in the last part of their SIDs.
TEST(ProgramPort, FixedForEachUserAndApartForTwoUsers) {
  struct Case {
    const wchar_t* sid;
    std::uint16_t port;
  };
  const Case cases[] = {
      {L"S-1-5-21-3623811015-3361044348-30300820-1013", 30816},
      {L"S-1-5-21-3623811015-3361044348-30300820-1014", 30149},
      {L"S-1-5-21-0-0-0-1000", 25932},
      {L"S-1-5-18", 20407},
      {L"", 26718},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(programPortForUser(c.sid), c.port) << "SID " << testing::PrintToString(std::wstring(c.sid));
  }
}

TEST(ProgramPort, TheCandidatesStartWithTheUsersOwnPortAndDifferInTheRange) {
  for (int user = 1000; user < 3000; ++user) {
    const std::wstring sid = L"S-1-5-21-1-2-3-" + std::to_wstring(user);
    const auto ports = programPortsForUser(sid);
    ASSERT_EQ(ports.size(), kProgramPortCandidates);
    EXPECT_EQ(ports[0], programPortForUser(sid));
    EXPECT_EQ(std::set<std::uint16_t>(ports.begin(), ports.end()).size(), ports.size()) << user;
    for (const std::uint16_t port : ports) {
      EXPECT_GE(port, kFirstProgramPort);
      EXPECT_LT(port, kFirstProgramPort + kProgramPortCount);
    }
  }
  // Fixed from one version to the next, as the first port is: each is an origin with data in it.
  EXPECT_EQ(programPortsForUser(L"S-1-5-21-0-0-0-1000"),
            (std::vector<std::uint16_t>{25932, 28381, 26762, 30667}));
}

TEST(ProgramPort, StaysBelowTheEphemeralRangesAndAboveTheWellKnownPorts) {
  std::uint16_t lowest = 65535, highest = 0;
  for (int user = 1000; user < 21000; ++user) {
    const std::uint16_t port = programPortForUser(L"S-1-5-21-1-2-3-" + std::to_wstring(user));
    lowest = std::min(lowest, port);
    highest = std::max(highest, port);
  }
  EXPECT_GE(lowest, 20000);
  EXPECT_LT(highest, 32000);
  EXPECT_LT(lowest, 20100) << "the whole range is used";
  EXPECT_GE(highest, 31900) << "the whole range is used";
}

TEST(ProgramPort, TheUserOfThisProcessHasASid) {
  EXPECT_EQ(currentUserSid().rfind(L"S-1-5-", 0), 0u) << testing::PrintToString(currentUserSid());
}

TEST(ParentFolder, CutsAtTheLastBackslash) {
  EXPECT_EQ(parentFolder(L"C:\\Program Files\\Lumirek\\Lumirek.exe"), L"C:\\Program Files\\Lumirek");
  EXPECT_EQ(parentFolder(L"C:\\Lumirek.exe"), L"C:");
  EXPECT_EQ(parentFolder(L"\\\\server\\share\\a b\\x.exe"), L"\\\\server\\share\\a b");
  const std::wstring deep = L"D:\\" + std::wstring(300, L'x') + L"\\Lumirek.exe";
  EXPECT_EQ(parentFolder(deep), L"D:\\" + std::wstring(300, L'x'));
}

TEST(BrowserFallback, CandidatesInOrder) {
  const auto candidates = browserCandidates(L"C:\\users\\ivan\\AppData\\Local");
  ASSERT_EQ(candidates.size(), 5u);
  EXPECT_EQ(candidates[0], L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_EQ(candidates[1], L"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe");
  EXPECT_EQ(candidates[2], L"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe");
  EXPECT_EQ(candidates[3], L"C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe");
  EXPECT_EQ(candidates[4],
            L"C:\\users\\ivan\\AppData\\Local\\Yandex\\YandexBrowser\\Application\\browser.exe");
  // An unreadable folder leaves a path at the root of the current drive.
  EXPECT_EQ(browserCandidates(L"")[4], L"\\Yandex\\YandexBrowser\\Application\\browser.exe");
}

TEST(BrowserFallback, ParametersAndAddress) {
  EXPECT_EQ(browserParameters(L"http://127.0.0.1:5000/index.html?source=windows_app"),
            L"--app=\"http://127.0.0.1:5000/index.html?source=windows_app\" --window-size=1320,860");
  EXPECT_EQ(fallbackAddress(5000, "http://mirror-a.example"),
            L"http://127.0.0.1:5000/index.html?source=windows_app");
  EXPECT_EQ(fallbackAddress(0, "http://mirror-a.example"), L"http://mirror-a.example/?source=windows_app");
}

constexpr std::array<std::string_view, 4> kOrigins = {"https://one.example", "http://two.example",
                                                      "http://three.example", "https://four.example"};

TEST(OfflineStartPage, ValuesGoInAsOneJsonDataBlock) {
  const std::string page = offlineStartPage(kOrigins, "https://srv.example:8443");
  EXPECT_NE(
      page.find("<script type=\"application/json\" id=\"startData\">{\"mirrors\":["
                "\"https://one.example/?source=windows_app\",\"http://two.example/?source=windows_app\","
                "\"http://three.example/?source=windows_app\",\"https://four.example/?source=windows_app\"],"
                "\"field_value\":\"http://two.example\",\"remembered_server\":\"https://srv.example:8443\"}"
                "</script>"),
      std::string::npos)
      << page;
  EXPECT_EQ(page.find("/*@"), std::string::npos) << "a marker left unfilled";
}

}  // namespace

namespace {

TEST(ProcessFailurePolicy, RendererIsReloadedOnceThenOurPageUntilTheFailuresAreFarApart) {
  constexpr auto kExited = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  struct Step {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    ULONGLONG at;
    FailureResponse expected;
  };
  const Step steps[] = {
      {kExited, 1'000, FailureResponse::Reload},
      {kExited, 3'000, FailureResponse::ShowFailurePage},
      {kExited, 50'000, FailureResponse::ShowFailurePage},  // each failure restarts the count
      {kExited, 50'000 + kRepeatedFailureMilliseconds, FailureResponse::Reload},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 50'001 + kRepeatedFailureMilliseconds,
       FailureResponse::None},
      {kExited, 50'002 + kRepeatedFailureMilliseconds, FailureResponse::ShowFailurePage},
      // A new engine starts with a clean record.
      {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 200'000, FailureResponse::RestartEngine},
      {kExited, 200'001, FailureResponse::Reload},
  };
  ProcessFailurePolicy policy;
  for (const Step& step : steps)
    EXPECT_EQ(policy.respond(step.kind, step.at), step.expected) << "kind " << step.kind << " at " << step.at;
}

// A busy page is never reloaded unasked: one question at a time, a quiet spell after "Подождать",
// and none after the page answered or the user chose to reload.
TEST(ProcessFailurePolicy, BusyPageIsAskedAboutOnceAtATime) {
  constexpr auto kHangs = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  struct Step {
    ULONGLONG at;
    std::optional<UnresponsiveAnswer> answer;  // given at this time, or else a report of the engine
    FailureResponse expected = FailureResponse::None;
  };
  const Step steps[] = {
      {1'000, {}, FailureResponse::AskUser},
      {16'000, {}, FailureResponse::None},  // the question is still open
      {20'000, UnresponsiveAnswer::Wait},
      {35'000, {}, FailureResponse::None},
      {20'000 + kQuietAfterWaitMilliseconds - 1, {}, FailureResponse::None},
      {20'000 + kQuietAfterWaitMilliseconds, {}, FailureResponse::AskUser},
      {90'000, UnresponsiveAnswer::PageAnsweredAgain},
      {91'000, {}, FailureResponse::AskUser},
      {92'000, UnresponsiveAnswer::Reload},
      {93'000, {}, FailureResponse::AskUser},
  };
  ProcessFailurePolicy policy;
  for (const Step& step : steps) {
    if (step.answer) {
      policy.answered(*step.answer, step.at);
      continue;
    }
    EXPECT_EQ(policy.respond(kHangs, step.at), step.expected) << "at " << step.at;
  }
  // Hanging never counts as a crash: the next crash is reloaded once, as a first one.
  EXPECT_EQ(policy.respond(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 94'000),
            FailureResponse::Reload);
}

TEST(ProcessFailurePolicy, HelperProcessesAreLeftToTheEngine) {
  for (int kind = 3; kind <= 10; ++kind) {
    ProcessFailurePolicy policy;
    EXPECT_EQ(policy.respond(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind), 1), FailureResponse::None)
        << "kind " << kind;
  }
}

TEST(ProcessFailurePage, NamesTheReasonInRussian) {
  struct Case {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason;
    const char* text;
  };
  const Case cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
       COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, "Страница не отвечает."},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED,
       "Процесс страницы завершился с ошибкой."},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY, "Странице не хватило памяти."},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, std::nullopt,
       "Процесс страницы неожиданно завершился."},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(77), "Процесс страницы неожиданно завершился."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processFailureReason(c.kind, c.reason), c.text);
    const std::string page = processFailurePage(c.kind, c.reason, {"http://127.0.0.1:1/", {}});
    EXPECT_NE(page.find(std::string("<p id=\"reason\">") + c.text + "</p>"), std::string::npos) << c.text;
    EXPECT_NE(page.find(">Перезагрузить</button>"), std::string::npos);
    EXPECT_NE(page.find("background: #090d16"), std::string::npos);
  }
}

TEST(ProcessFailurePage, ReloadsTheApplicationItWasGivenWithoutBreakingItsOwnScript) {
  const std::string address = processFailurePage(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, {},
                                                 {"http://127.0.0.1:4321/index.html?source=windows_app", {}});
  EXPECT_NE(address.find("location.replace(\"http://127.0.0.1:4321/index.html?source=windows_app\");"),
            std::string::npos);
  // A page from text, with a script of its own and quotes, goes in whole and cannot end ours.
  const std::string html = "<!DOCTYPE html><script>var a = \"</script>\";</script><p>'\\\\</p>";
  const std::string page =
      processFailurePage(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, {}, {{}, html});
  EXPECT_NE(page.find("document.write(\"\\u003c!DOCTYPE html>\\u003cscript>var a = \\\"\\u003c/script>\\\";"
                      "\\u003c/script>\\u003cp>\\u0027\\\\\\\\\\u003c/p>\");"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("</script>"), page.rfind("</script>")) << "one end of script only";
}

}  // namespace
