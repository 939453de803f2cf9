#include "bridge/call_result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(CallResult, TextsAreThoseThePageReads) {
  struct Case {
    const char* name;
    std::string built;
    std::string expected;
  };
  const Case cases[] = {
      {"ok alone", okResult(), R"({"ok":true})"},
      {"ok with values", okResult({{"path", "E:\\SOUNDS\\ru\\a.wav"}, {"folder", "E:\\SOUNDS\\ru"}}),
       R"({"ok":true,"path":"E:\\SOUNDS\\ru\\a.wav","folder":"E:\\SOUNDS\\ru"})"},
      {"error", errorResult("Недостаточно аргументов"), R"({"ok":false,"error":"Недостаточно аргументов"})"},
      {"canceled", canceledResult(), R"({"ok":false,"canceled":true})"},
      {"counts among texts", okResult({{"files_written", std::uint64_t{300}}, {"backup", "C:\\b.zip"}}),
       R"({"ok":true,"files_written":300,"backup":"C:\\b.zip"})"},
      {"error with what the page needs", errorResult("Нет места", {{"card", "restored"}}),
       R"({"ok":false,"error":"Нет места","card":"restored"})"},
      {"canceled with values", canceledResult({{"card", "untouched"}}),
       R"({"ok":false,"canceled":true,"card":"untouched"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

// A file name or a message comes from outside: it can end neither its string nor the page's script.
TEST(CallResult, ValuesCannotEndTheirString) {
  const std::string hostile = "a\"b\\c\n</script>";
  const std::string escaped = R"(a\"b\\c\n\u003c/script>)";
  EXPECT_EQ(okResult({{"path", hostile}}), R"({"ok":true,"path":")" + escaped + R"("})");
  EXPECT_EQ(errorResult(hostile), R"({"ok":false,"error":")" + escaped + R"("})");
}

}  // namespace
