// The --demo site: the feed it serves is the template less what is not
// there, its photos come back byte for byte through the kit's client, and it
// speaks enough HTTP/1.1 for the client's pool (keep-alive, HEAD, errors).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "PWDemoSite.h"
#include "TempDir.h"
#include "ostrel-kit/NKHTTP.h"
#include "ostrel-kit/NKJSON.h"

namespace {

// A demo folder: the template names photos in two folders, one photo with a
// space in its name, one that exists nowhere, and an article whose only
// photo is missing.
const char kTemplate[] = R"({
 "name": "Field Notes",
 "articles": [
  {"id": "wren", "title": "Wren", "link": "/birds/wren", "created": 700000000,
   "attachments": ["wren 1.jpg", "missing.jpg", "notes.txt"]},
  {"id": "ghost", "title": "Ghost", "attachments": ["gone.jpg"]},
  {"id": "robin", "title": "Robin", "attachments": ["robin.png"]}
 ]
})";

class PWDemoSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        dir_.write("demo/planet.json", kTemplate);
        dir_.write("demo/photos/wren 1.jpg", "JPEG bytes of the wren");
        dir_.write("other/robin.png", std::string("PNG\0bytes", 9));
        dir_.write("other/notes.txt", "not a photo, but a file all the same");
        std::string error;
        site_ = PWDemoSite::start(dir_.file("demo"), {dir_.file("demo/photos"), dir_.file("other")},
                                  &error);
        ASSERT_TRUE(site_) << error;
    }

    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(site_->port()) + path;
    }

    // One raw exchange on a fresh connection: the bytes sent, all the bytes
    // that came back until the site closed.
    std::string raw(const std::string &request) const {
        int fd = LoopbackServer::connectTo(site_->port());
        EXPECT_GE(fd, 0);
        LoopbackServer::sendAll(fd, request);
        std::string all;
        for (std::string part; !(part = LoopbackServer::readBytes(fd, 65536)).empty();) all += part;
        close(fd);
        return all;
    }

    TempDir dir_;
    std::unique_ptr<PWDemoSite> site_;
};

}  // namespace

TEST_F(PWDemoSiteTest, ServesTheFeedOfThePhotosThatAreThere) {
    EXPECT_EQ(site_->feedURL(), url("/planet.json"));
    std::string error;
    auto r = PWHTTP::get(site_->feedURL(), &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->status(), 200);
    EXPECT_EQ(r->header("content-type"), "application/json");
    auto feed = PWJSON::parse(std::span<const uint8_t>(r->body()), &error);
    ASSERT_TRUE(feed) << error;
    EXPECT_EQ(nkString(*feed, "name")->string(), "Field Notes");

    // The ghost article lost its only photo; the others keep what exists,
    // with links made whole.
    const PWJSONValue *articles = nkArray(*feed, "articles");
    ASSERT_TRUE(articles);
    ASSERT_EQ(articles->size(), 2u);
    const PWJSONValue &wren = articles->elements()[0], &robin = articles->elements()[1];
    EXPECT_EQ(nkString(wren, "link")->string(), "/birds/wren/");
    EXPECT_EQ(nkLong(wren, "created"), 700000000);
    ASSERT_EQ(nkArray(wren, "attachments")->size(), 2u);
    EXPECT_EQ(nkArray(wren, "attachments")->elements()[0].string(), "wren 1.jpg");
    EXPECT_EQ(nkArray(wren, "attachments")->elements()[1].string(), "notes.txt");
    EXPECT_EQ(nkString(robin, "link")->string(), "/robin/");
    EXPECT_EQ(site_->articleCount(), 2);
    EXPECT_EQ(site_->photoCount(), 3);
}

TEST_F(PWDemoSiteTest, ServesEachPhotoUnderItsArticle) {
    static const struct {
        const char *path;
        int status;
        const char *type;
        std::string body;
    } kCases[] = {
        {"/birds/wren/wren%201.jpg", 200, "image/jpeg", "JPEG bytes of the wren"},
        {"/robin/robin.png?size=large", 200, "image/png", std::string("PNG\0bytes", 9)},
        {"/birds/wren/missing.jpg", 404, "text/plain", "not found\n"},
        {"/ghost/gone.jpg", 404, "text/plain", "not found\n"},
        {"/robin/../other/robin.png", 404, "text/plain", "not found\n"},
    };
    for (const auto &c : kCases) {
        std::string error;
        auto r = PWHTTP::get(url(c.path), &error);
        ASSERT_TRUE(r) << c.path << ": " << error;
        EXPECT_EQ(r->status(), c.status) << c.path;
        EXPECT_EQ(r->header("content-type"), c.type) << c.path;
        EXPECT_EQ(std::string(r->body().begin(), r->body().end()), c.body) << c.path;
    }
}

TEST_F(PWDemoSiteTest, KeepsConnectionsAliveAndAnswersHeadAndErrors) {
    // Two requests on one connection, the second asking to close: both are
    // answered, in order, then the site closes.
    std::string both =
        raw("HEAD /robin/robin.png HTTP/1.1\r\nHost: x\r\n\r\n"
            "GET /planet.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    size_t second = both.find("HTTP/1.1 200", 1);
    ASSERT_NE(second, std::string::npos) << both;
    std::string head = both.substr(0, second);
    EXPECT_NE(head.find("Content-Length: 9\r\n"), std::string::npos) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "HEAD carries no body: " << head;
    EXPECT_NE(both.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(both.ends_with(site_->feed())) << both;

    EXPECT_TRUE(raw("POST /planet.json HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi")
                    .starts_with("HTTP/1.1 405 Method Not Allowed\r\n"));
    EXPECT_TRUE(raw("garbage\r\n\r\n").starts_with("HTTP/1.1 400 Bad Request\r\n"));
    // HTTP/1.0 without keep-alive: one answer, then the site closes.
    EXPECT_TRUE(raw("GET /planet.json HTTP/1.0\r\n\r\n").ends_with(site_->feed()));
}

TEST(PWDemoSiteStart, RefusesWhatItCannotServe) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string error;
    EXPECT_FALSE(PWDemoSite::start(dir.file("nowhere"), {}, &error));
    EXPECT_EQ(error, "cannot read the demo site's " + dir.file("nowhere/planet.json"));

    dir.write("bad/planet.json", R"({"name": "x"})");
    EXPECT_FALSE(PWDemoSite::start(dir.file("bad"), {}, &error));
    EXPECT_EQ(error, dir.file("bad/planet.json") + " is not a Planet feed (no articles)");

    dir.write("empty/planet.json", R"({"articles": [{"id": "a", "attachments": ["a.jpg"]}]})");
    EXPECT_FALSE(PWDemoSite::start(dir.file("empty"), {dir.file("empty/photos")}, &error));
    EXPECT_EQ(error, "none of the demo's photos is there (looked in " + dir.file("empty/photos") +
                         "; Debian's mate-backgrounds package has them)");
}
