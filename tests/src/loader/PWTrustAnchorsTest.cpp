// The loader's trust anchors: the administrator's file when there is one,
// else the program's own cacert.pem beside bin/ (the build tree is laid out
// as an installation), loaded into the HTTP client.
#include "PWTrustAnchors.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "PWResourcePath.h"

// Runs first: the anchors load once per process, and a later failure
// cannot be seen once they are in.
TEST(PWTrustAnchorsTest, AFileWithoutAnchorsIsLoggedAndTheLoaderGoesOn) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PWSetUpAnchors("/nonexistent/cert.pem"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        log.rfind("Perlwing Photos: no root certificates (cannot open /nonexistent/cert.pem", 0),
        0u)
        << log;
}

TEST(PWTrustAnchorsTest, TheProgramsOwnBundleIsFoundBesideBin) {
    std::string own = PWResourcePath("cacert.pem");
    ASSERT_NE(own, "") << "no share/perlwing-photos/cacert.pem beside " PW_BINARY_DIR "/bin";
    EXPECT_EQ(own, PW_BINARY_DIR "/bin/../share/perlwing-photos/cacert.pem");
    EXPECT_EQ(PWResourcePath("no-such-resource.pem"), "");

    struct stat st;
    bool local = stat("/usr/local/etc/ssl/cert.pem", &st) == 0;
    EXPECT_EQ(PWAnchorFile(), local ? std::string("/usr/local/etc/ssl/cert.pem") : own);
    EXPECT_TRUE(PWSetUpAnchors());
}
