// The server holding one page alone (the start page): that page at the root and index.html,
// nothing else. Its sockets are those of every answer; this is the choice of the answer.
#include "server/served_content.h"

#include <gtest/gtest.h>

#include "server/responses.h"

namespace {

TEST(OnlyPageAnswer, ThePageAtTheRootAndIndexOnly) {
  int built = 0;
  const ServedContent content{L"C:\\unused", [&built] {
                                ++built;
                                return std::string("<p>start</p>");
                              }};
  const std::string page = successHeader("text/html; charset=utf-8", 12) + "<p>start</p>";
  struct Case {
    const char* request;
    bool servesThePage;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
      {"GET /index.html HTTP/1.1\r\n\r\n", true},
      {"GET /?source=windows_app HTTP/1.1\r\n\r\n", true},
      {"GET /index.html?x=1 HTTP/1.1\r\n\r\n", true},
      {"GET /app.js HTTP/1.1\r\n\r\n", false},
      {"GET /index.htm HTTP/1.1\r\n\r\n", false},
      {"GET /INDEX.HTML HTTP/1.1\r\n\r\n", false},
      {"GET //index.html HTTP/1.1\r\n\r\n", false},
      {"GET /../index.html HTTP/1.1\r\n\r\n", false},
      {"GET /sub/ HTTP/1.1\r\n\r\n", false},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(onlyPageAnswer(content, c.request), c.servesThePage ? page : std::string(kNotFoundResponse))
        << c.request;
  }
  EXPECT_EQ(built, 4) << "the page is built for each request that gets it, with its current values";
}

TEST(OnlyPageAnswer, AFolderIsLeftToTheFileAnswers) {
  EXPECT_EQ(onlyPageAnswer(ServedContent{L"C:\\www", {}, nullptr}, "GET / HTTP/1.1\r\n\r\n"), std::nullopt);
}

}  // namespace
