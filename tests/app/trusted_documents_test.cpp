// Which documents get the native functions: origins compared exactly, never by text prefix.
#include "app/trusted_documents.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 4> kMirrors = {"https://one.example", "http://two.example",
                                                      "http://three.example", "https://four.example"};

TEST(TrustedDocuments, OurOwnOriginsOnly) {
  TrustedDocuments trusted(8080, kMirrors, false);
  struct Case {
    std::string_view address;
    bool trusted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/index.html?source=windows_app", true},
      {"http://127.0.0.1:8080/other/page.html#x", true},
      {"https://one.example/?source=windows_app", true},
      {"https://ONE.example/deep/path", true},
      {"http://two.example/", true},
      {"http://three.example/?source=windows_app", true},
      {"https://four.example:443/", true},
      // Another loopback server of another program.
      {"http://127.0.0.1:8081/index.html", false},
      {"http://localhost:8080/", false},
      {"https://127.0.0.1:8080/", false},
      // Text that starts like one of ours and names another host.
      {"http://127.0.0.1:8080.evil.example/", false},
      {"http://127.0.0.1:80801/", false},
      {"https://one.example.evil.example/", false},
      {"https://one.exampleevil.example/", false},
      {"http://127.0.0.1:8080@evil.example/", false},
      {"https://one.example@evil.example/", false},
      {"http://user:pass@127.0.0.1:8080/", false},
      // The scheme is part of the origin.
      {"http://one.example/", false},
      {"https://two.example/", false},
      // A document of no origin.
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(trusted.trusts(c.address), c.trusted) << c.address;
}

TEST(TrustedDocuments, StartPageAndTheServerChosenOnIt) {
  TrustedDocuments trusted(8080, kMirrors, true);
  struct Case {
    std::string_view address;
    bool trusted, startPage;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/", true, true},
      {"http://127.0.0.1:8080", true, true},
      {"http://127.0.0.1:8080/?x=1#y", true, true},
      {"http://127.0.0.1:8080/index.html", true, true},
      {"HTTP://127.0.0.1:8080/index.html?x", true, true},
      {"http://127.0.0.1:8080/other.html", true, false},
      {"http://127.0.0.1:8080/index.html/x", true, false},
      {"http://127.0.0.1:8081/", false, false},
      {"http://localhost:8080/", false, false},
      {"https://one.example/", true, false},
      // Documents anyone can make: never trusted, also while the start page shows.
      {"about:blank", false, false},
      {"about:blank#x", false, false},
      {"about:srcdoc", false, false},
      {"data:text/html,<script>lumWinRememberServer('x')</script>", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trusted.trusts(c.address), c.trusted) << c.address;
    EXPECT_EQ(trusted.isStartPage(c.address), c.startPage) << c.address;
  }
  EXPECT_FALSE(trusted.trusts("https://mine.example:8443/app/?source=windows_app"));
  trusted.setChosenServer("https://Mine.example:8443/app");
  EXPECT_TRUE(trusted.trusts("https://mine.example:8443/app/?source=windows_app"));
  EXPECT_FALSE(trusted.trusts("https://mine.example/"));
  EXPECT_FALSE(trusted.trusts("http://mine.example:8443/"));
  // A new choice replaces the old one; an address without an origin trusts nothing more.
  trusted.setChosenServer("http://other.example");
  EXPECT_FALSE(trusted.trusts("https://mine.example:8443/"));
  EXPECT_TRUE(trusted.trusts("http://other.example/x"));
  trusted.setChosenServer("not an address");
  EXPECT_FALSE(trusted.trusts("http://other.example/x"));
  EXPECT_TRUE(trusted.trusts("http://two.example/"));
}

TEST(TrustedDocuments, NoStartPageWhileTheLocalApplicationRunsOrWithoutServer) {
  EXPECT_FALSE(TrustedDocuments(8080, kMirrors, false).isStartPage("http://127.0.0.1:8080/"));
  const TrustedDocuments withoutServer(0, kMirrors, true);
  EXPECT_FALSE(withoutServer.isStartPage("http://127.0.0.1:0/"));
  EXPECT_FALSE(withoutServer.trusts("about:blank"));
}

}  // namespace
