// A password document behind its gate: without the password no address tells anything of it
// (no entry, no search hit or snippet, no suggestion, no redirect, no missing-page name);
// with it, everything is served, and never to a shared cache.
#include <chrono>
#include <thread>

#include "serve/PasswordGate.h"
#include "tests/serve/serve_fixture.h"

namespace tomelet::serve::testing {
namespace {

TEST(BasicPasswordTest, TakesThePasswordAfterTheFirstColonOfValidCredentials) {
  EXPECT_EQ(BasicPassword("Basic dXNlcjpwYTpzcw=="), "pa:ss");   // user:pa:ss
  EXPECT_EQ(BasicPassword("  basic   OnNlY3JldA  "), "secret");  // :secret, no padding
  EXPECT_EQ(BasicPassword("BASIC OnNlY3JldA=="), "secret");
  for (const char* refused : {"", "Basic", "Basic dXNlcg==" /* no colon */, "Basic d$Nl",
                              "Bearer OnNlY3JldA==", "BasicOnNlY3JldA=="}) {
    EXPECT_EQ(BasicPassword(refused), std::nullopt) << refused;
  }
}

TEST(PasswordGateTest, AnOpenGateAdmitsAllAndTheRealmIsQuoted) {
  EXPECT_TRUE(TPasswordGate("", "x").Admits(""));
  const TPasswordGate gate("Secret\xE9", "My \"best\" doc\\\n");
  EXPECT_FALSE(gate.Admits(""));
  EXPECT_TRUE(gate.Admits("Basic OlNlY3JldMOp"));   // ":Secreté" in UTF-8
  EXPECT_TRUE(gate.Admits("Basic OlNlY3JldOk="));   // ":Secreté" in Windows-1252
  EXPECT_FALSE(gate.Admits("Basic OnNlY3JldMOp"));  // ":secreté": letter case counts
  const TSiteResponse challenge = gate.Challenge();
  EXPECT_EQ(challenge.Status, 401);
  EXPECT_EQ(challenge.Header("WWW-Authenticate"),
            "Basic realm=\"My \\\"best\\\" doc\\\\\", charset=\"UTF-8\"");
}

class PasswordGateSiteTest : public ServeTest {
 protected:
  PasswordGateSiteTest() {
    testDocument_.Entry("guide\\index.htm", PageText("Hidden guide", 3));
    testDocument_.Entry("favicon.ico", kLogo);
    testDocument_.StartPageOption("index.htm").Password("Secret\xE9");
    Serve();
    WaitForTheIndex();
  }
  httplib::Result Ask(const std::string& method, const std::string& target,
                      httplib::Headers headers) const {
    headers.emplace("Connection", "close");
    auto client = Client();
    if (method == "HEAD") {
      return client.Head(target, headers);
    }
    if (method == "POST") {
      return client.Post(target, headers, "", "text/plain");
    }
    return client.Get(target, headers);
  }
  void WaitForTheIndex() const {
    const httplib::Headers password = {{"Authorization", kRight}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Get("/-/search.json?q=Start", password)->status == 503 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  static constexpr const char* kRight = "Basic cmVhZGVyOlNlY3JldMOp";  // reader:Secreté
};

TEST_F(PasswordGateSiteTest, WithoutThePasswordEveryAddressGetsTheSameChallenge) {
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"GET", "/"},
      {"GET", "/index.htm"},
      {"HEAD", "/index.htm"},
      {"POST", "/index.htm"},
      {"GET", "/missing.htm"},
      {"GET", "/guide"},
      {"GET", "/guide/"},
      {"GET", "/favicon.ico"},
      {"GET", "/-/search?q=Start"},
      {"GET", "/-/search.json?q=Start"},
      {"GET", "/-/suggest?q=Sta"},
      {"GET", "/-/nothing"},
      {"GET", "nonsense"},
  };
  const std::vector<httplib::Headers> attempts = {
      {},
      {{"Authorization", "Basic cmVhZGVyOnNlY3JldMOp"}},  // reader:secreté
      {{"Authorization", "Bearer U2VjcmV0w6k="}},
      {{"Authorization", "Basic !!!"}},
      {{"If-None-Match", "*"}},
      {{"Range", "bytes=0-10"}},
      {{"If-Modified-Since", "Sun, 06 Nov 2061 08:49:37 GMT"}},
  };
  std::string firstBody;
  for (const auto& [method, target] : requests) {
    for (const auto& headers : attempts) {
      const auto result = Ask(method, target, headers);
      ASSERT_TRUE(result) << method << " " << target;
      EXPECT_EQ(result->status, 401) << method << " " << target;
      EXPECT_EQ(result->get_header_value("WWW-Authenticate"),
                "Basic realm=\"doc\", charset=\"UTF-8\"");
      EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
      EXPECT_FALSE(result->has_header("Location")) << target;
      EXPECT_FALSE(result->has_header("ETag")) << target;
      EXPECT_FALSE(result->has_header("Last-Modified")) << target;
      if (method == "HEAD") {
        continue;
      }
      if (firstBody.empty()) {
        firstBody = result->body;
      }
      EXPECT_EQ(result->body, firstBody) << method << " " << target;
    }
  }
  EXPECT_EQ(firstBody.find("Start"), std::string::npos);
  EXPECT_EQ(firstBody.find("index"), std::string::npos);
}

TEST_F(PasswordGateSiteTest, WithThePasswordAllIsServedButNoSharedCacheKeepsIt) {
  const httplib::Headers password = {{"Authorization", kRight}};
  const auto page = Get("/index.htm", password);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, testDocument_.Contents("index.htm"));
  EXPECT_EQ(page->get_header_value("Cache-Control"), "private, max-age=300");
  const auto search = Get("/-/search.json?q=Start", password);
  ASSERT_TRUE(search);
  EXPECT_EQ(search->status, 200);
  EXPECT_NE(search->body.find("index.htm"), std::string::npos);
  EXPECT_EQ(search->get_header_value("Cache-Control"), "private, max-age=10");
  const auto folder = Get("/guide", password);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->status, 301);
  EXPECT_EQ(folder->get_header_value("Cache-Control"), "private, max-age=10");
}

}  // namespace
}  // namespace tomelet::serve::testing
