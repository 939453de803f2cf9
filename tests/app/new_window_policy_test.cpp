// Where each request for a new window ends, by the addresses of the target and the requester.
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
    NewWindowAction expected;
  };
  const Case cases[] = {
      {"our sign-in popup from our page", "http://127.0.0.1:4321/auth", ours, NewWindowAction::EngineDefault},
      {"a mirror's page from our page", mirror, ours, NewWindowAction::EngineDefault},
      {"a foreign link from our page", "https://example.com/help", ours, NewWindowAction::OpenInBrowser},
      {"upper-case scheme", "HTTPS://example.com/", ours, NewWindowAction::OpenInBrowser},
      {"our address asked for by a stranger", "http://127.0.0.1:4321/auth", "https://evil.example/",
       NewWindowAction::OpenInBrowser},
      {"our port on another loopback name", "http://localhost:4321/", ours, NewWindowAction::OpenInBrowser},
      {"blank popup", "about:blank", ours, NewWindowAction::Ignore},
      {"script address", "javascript:alert(1)", ours, NewWindowAction::Ignore},
      {"local file", "file:///C:/Windows/win.ini", ours, NewWindowAction::Ignore},
      {"mail", "mailto:a@example.com", ours, NewWindowAction::Ignore},
      {"a quote that would split the command line", "https://example.com/\"%20--x", ours,
       NewWindowAction::Ignore},
      {"a space", "https://example.com/a b", ours, NewWindowAction::Ignore},
      {"empty", "", ours, NewWindowAction::Ignore},
  };
  for (const Case& c : cases)
    EXPECT_EQ(newWindowAction(trusted, c.target, c.requester), c.expected) << c.name;
}

}  // namespace
