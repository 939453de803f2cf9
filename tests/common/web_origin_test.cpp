// The origin parser's own values; web_origin.test.mjs holds it against a browser's URL parser.
#include "common/web_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

TEST(WebOriginOf, FillsInTheDefaultPortAndLowersTheCase) {
  struct Case {
    std::string_view address;
    std::optional<WebOrigin> expected;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/index.html?source=windows_app", WebOrigin{"http", "127.0.0.1", 8080}},
      {"HTTP://Lumirek.EXAMPLE/", WebOrigin{"http", "lumirek.example", 80}},
      {"https://lumirek.example", WebOrigin{"https", "lumirek.example", 443}},
      {"https://lumirek.example:443/a", WebOrigin{"https", "lumirek.example", 443}},
      {"http://lumirek.example:/a", WebOrigin{"http", "lumirek.example", 80}},
      {"http://[0:0::1]:8080/", WebOrigin{"http", "[::1]", 8080}},
      {"about:blank", std::nullopt},
      {"http://h.example:0/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(webOriginOf(c.address), c.expected) << c.address;
}

TEST(OriginText, LeavesOutOnlyTheSchemesOwnPort) {
  EXPECT_EQ(originText({"http", "127.0.0.1", 80}), "http://127.0.0.1");
  EXPECT_EQ(originText({"http", "127.0.0.1", 443}), "http://127.0.0.1:443");
  EXPECT_EQ(originText({"https", "lumirek.example", 443}), "https://lumirek.example");
  EXPECT_EQ(originText({"https", "[::1]", 8443}), "https://[::1]:8443");
}

}  // namespace
