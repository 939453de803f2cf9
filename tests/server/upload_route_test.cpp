// What the server reads from a request to an upload route, before it takes the body.
#include "server/upload_route.h"

#include <gtest/gtest.h>

namespace {

UploadRoute route() {
  UploadRoute r;
  r.pathPrefix = "/lumwin/voice-pack/";
  r.maxBodyBytes = 1000;
  return r;
}

TEST(UploadRoute, ReadsTokenHostOriginAndBody) {
  const std::string request =
      "POST /lumwin/voice-pack/abc HTTP/1.1\r\nhost: 127.0.0.1:5\r\nOrigin:  http://127.0.0.1:5 \r\n"
      "Content-Length: 4\r\n\r\nPK\x03\x04";
  const auto upload = readUploadRequest(route(), request);
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->token, "abc");
  EXPECT_EQ(upload->host, "127.0.0.1:5");
  EXPECT_EQ(upload->origin, "http://127.0.0.1:5");
  EXPECT_EQ(upload->contentLength, 4u);
  EXPECT_EQ(request.substr(upload->bodyStart), "PK\x03\x04");
}

TEST(UploadRoute, OtherRequestsAreNotTheRoute) {
  for (const char* request :
       {"GET /lumwin/voice-pack/abc HTTP/1.1\r\n\r\n", "POST /index.html HTTP/1.1\r\n\r\n",
        "POST /lumwin/voice-pack/ HTTP/1.1\r\n\r\n", "POST /lumwin/voice-packabc HTTP/1.1\r\n\r\n"})
    EXPECT_FALSE(readUploadRequest(route(), request)) << request;
}

TEST(UploadRoute, BodyWithoutUsableLengthIsNotTaken) {
  for (const char* request :
       {"POST /lumwin/voice-pack/abc HTTP/1.1\r\nHost: h\r\n\r\n",
        "POST /lumwin/voice-pack/abc HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "POST /lumwin/voice-pack/abc HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n",
        "POST /lumwin/voice-pack/abc HTTP/1.1\r\nContent-Length: 4\r\n"}) {
    const auto upload = readUploadRequest(route(), request);
    ASSERT_TRUE(upload) << request;
    EXPECT_EQ(upload->bodyStart, 0u) << request;
  }
}

TEST(UploadRoute, HeaderValuesAreNotReadFromTheRequestLineOrBody) {
  const std::string request = "POST /lumwin/voice-pack/Origin:x HTTP/1.1\r\nHost: h\r\n\r\nOrigin: forged";
  EXPECT_EQ(headerValue(request, "Origin"), "");
}

}  // namespace
