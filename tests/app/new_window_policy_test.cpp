// Where each request for a new window ends, by the address asked for, the frame that asked and
// whether a user started it.
#include <gtest/gtest.h>

#include "app/cloud_mirrors.h"
#include "app/new_window_policy.h"

namespace {

TEST(NewWindowPolicy, EachRequestEndsInItsDefinedPlace) {
  TrustedDocuments trusted(4321, kCloudMirrorOrigins, false);
  const std::string ours = "http://127.0.0.1:4321/index.html?source=windows_app";
  const std::string mirror = std::string(kCloudMirrorOrigins[0]) + "/sign-in";
  struct Case {
    const char* name;
    std::string target;
    std::string requester;
    bool userInitiated;
    NewWindowAction expected;
  };
  const Case cases[] = {
      {"our sign-in popup from our page", "http://127.0.0.1:4321/auth", ours, true,
       NewWindowAction::OurOwnPopup},
      {"a mirror's page from our page", mirror, ours, true, NewWindowAction::OurOwnPopup},
      {"a foreign link from our page", "https://example.com/help", ours, true,
       NewWindowAction::OpenInBrowser},
      {"upper-case scheme", "HTTPS://example.com/", ours, true, NewWindowAction::OpenInBrowser},
      {"our address asked for by a stranger's frame", "http://127.0.0.1:4321/auth", "https://evil.example/",
       true, NewWindowAction::OpenInBrowser},
      {"our address asked for by a frame the engine cannot name", "http://127.0.0.1:4321/auth", "", true,
       NewWindowAction::OpenInBrowser},
      {"our port on another loopback name", "http://localhost:4321/", ours, true,
       NewWindowAction::OpenInBrowser},
      {"TimerFloodFromOurPage", "https://example.com/help", ours, false, NewWindowAction::Ignore},
      {"TimerFloodOfOurOwnPopup", "http://127.0.0.1:4321/auth", ours, false, NewWindowAction::Ignore},
      {"TimerFloodFromAStranger", "https://evil.example/", "https://evil.example/", false,
       NewWindowAction::Ignore},
      {"blank popup", "about:blank", ours, true, NewWindowAction::Ignore},
      {"script address", "javascript:alert(1)", ours, true, NewWindowAction::Ignore},
      {"local file", "file:///C:/Windows/win.ini", ours, true, NewWindowAction::Ignore},
      {"mail", "mailto:a@example.com", ours, true, NewWindowAction::Ignore},
      {"a quote that would split the command line", "https://example.com/\"%20--x", ours, true,
       NewWindowAction::Ignore},
      {"a space", "https://example.com/a b", ours, true, NewWindowAction::Ignore},
      {"empty", "", ours, true, NewWindowAction::Ignore},
  };
  for (const Case& c : cases)
    EXPECT_EQ(newWindowAction(trusted, c.target, c.requester, c.userInitiated), c.expected) << c.name;
}

}  // namespace
