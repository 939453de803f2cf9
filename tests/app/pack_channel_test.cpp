// The voice pack's tickets: who may send bytes with a token, and when.
#include "app/pack_channel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr std::uint64_t kNow = 1'000'000;
constexpr const char* kDocument = "http://127.0.0.1:4321/index.html?source=windows_app";
constexpr const char* kOrigin = "http://127.0.0.1:4321";
constexpr const char* kHost = "127.0.0.1:4321";

struct Channel {
  PackChannel channel;
  // Stands in for the window whose page asked: the channel only keeps a weak reference to it.
  std::shared_ptr<webview::Window> asking{static_cast<webview::Window*>(nullptr), [](webview::Window*) {}};
  std::string token;
  Channel() {
    channel.setServerPort(4321);
    token = channel.open(L"E:\\", kDocument, kNow, asking).value();
  }
};

TEST(PackChannel, TheDocumentOwnTokenOnceWithItsCardAndAddress) {
  Channel open;
  const auto ticket = open.channel.redeem(open.token, kHost, kOrigin, kNow + 10);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->cardRoot, L"E:\\");
  EXPECT_EQ(ticket->documentAddress, kDocument);
  EXPECT_EQ(ticket->origin, kOrigin);
  // The window that asked, while it lives, hears the install's progress.
  const std::weak_ptr<webview::Window> asking = open.asking;
  EXPECT_FALSE(ticket->window.owner_before(asking) || asking.owner_before(ticket->window));
  open.asking.reset();
  EXPECT_TRUE(ticket->window.expired());
}

TEST(PackChannel, TokensAreLongRandomAndDifferent) {
  Channel open;
  const std::string other = open.channel.open(L"E:\\", kDocument, kNow).value();
  EXPECT_EQ(open.token.size(), 64u);
  EXPECT_EQ(open.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(open.token, other);
}

TEST(PackChannel, RefusesAndUsesUpTheToken) {
  struct Case {
    const char* attack;
    std::string token;
    const char* host;
    const char* origin;
    std::uint64_t at;
  };
  const Case cases[] = {
      {"WrongToken", std::string(64, '0'), kHost, kOrigin, kNow},
      {"ExpiredToken", "", kHost, kOrigin, kNow + kPackTicketMs},
      {"AnotherHost", "", "localhost:4321", kOrigin, kNow},
      {"AnotherPort", "", "127.0.0.1:4322", kOrigin, kNow},
      {"ForeignDocument", "", kHost, "https://evil.example", kNow},
      {"NoOrigin", "", kHost, "", kNow},
      {"OriginOfAnotherPort", "", kHost, "http://127.0.0.1:4322", kNow},
  };
  for (const Case& c : cases) {
    Channel open;
    const std::string token = c.token.empty() ? open.token : c.token;
    EXPECT_FALSE(open.channel.redeem(token, c.host, c.origin, c.at)) << c.attack;
    // No second guess, not even for the rightful document.
    EXPECT_FALSE(open.channel.redeem(token, kHost, kOrigin, kNow)) << c.attack;
  }
}

TEST(PackChannel, ReusedTokenIsRefused) {
  Channel open;
  ASSERT_TRUE(open.channel.redeem(open.token, kHost, kOrigin, kNow));
  EXPECT_FALSE(open.channel.redeem(open.token, kHost, kOrigin, kNow));
}

TEST(PackChannel, NoTokenBeforeTheServerPortIsKnownIsEverTaken) {
  PackChannel channel;
  const std::string token = channel.open(L"E:\\", kDocument, kNow).value();
  EXPECT_FALSE(channel.redeem(token, "", kOrigin, kNow));
}

TEST(PackChannel, DocumentWithoutWebOriginGetsNoToken) {
  PackChannel channel;
  EXPECT_FALSE(channel.open(L"E:\\", "about:blank", kNow));
  EXPECT_FALSE(channel.open(L"E:\\", "data:text/html,x", kNow));
}

}  // namespace
