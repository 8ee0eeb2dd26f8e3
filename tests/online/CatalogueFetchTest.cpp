/*
 * Runs the catalogue fetch and the new-release check against a local HTTP server. Each test puts a
 * catalogue into the served folder, then passes a primary and a secondary address, often with an
 * unreachable one first to force the fallback. The results checked are the text or release found,
 * or the failure's code and message. After each test the fixture confirms that the current
 * directory is still empty.
 */
#include <gtest/gtest.h>

#include "online/NewReleaseCheck.h"
#include "online/ReleaseCatalogue.h"
#include "platform/HttpTransfer.h"
#include "sim/CatalogueServer.h"
#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"

namespace quillmar {
namespace {

using testing::kUnreachableUrl;

// The catalogue served on the loopback interface, with an empty current directory to show
// that fetching it leaves nothing behind.
class CatalogueFetchTest : public ::testing::Test {
protected:
    CatalogueFetchTest()
        : served_("quillmar-served"),
          workFolder_("quillmar-cwd"),
          server_(served_.Path()),
          here_(workFolder_.Path()) {}

    // Writes to the relative path that CatalogueUrl asks for, so the two must change together.
    void Serve(const std::string& catalogue) {
        testing::WriteText(served_.Path() / "UploadFiles/ZentarisUpdateInfo.inf", catalogue);
    }
    std::string CatalogueUrl() const { return server_.Url("UploadFiles/ZentarisUpdateInfo.inf"); }

    // Runs before the members are destroyed, while the work folder still exists to be listed.
    void TearDown() override { EXPECT_TRUE(testing::FolderEntries(workFolder_.Path()).empty()); }

    // Declaration order matters: the folders must exist before the server and here_ take their
    // paths, and on destruction both go before the folders they use.
    sim::TemporaryFolder served_;
    sim::TemporaryFolder workFolder_;
    sim::CatalogueServer server_;
    testing::CurrentDirectory here_;
    DownloadService service_;
};

TEST_F(CatalogueFetchTest, FallsBackToTheSecondaryAddress) {
    Serve("[File List]\nCountEx=1\nType0=t\n");
    std::string text;
    EXPECT_EQ(FetchCatalogue(service_, kUnreachableUrl, CatalogueUrl(), CacheUse::Bypass, text),
              std::nullopt);
    EXPECT_EQ(text, "[File List]\nCountEx=1\nType0=t\n");
}

TEST_F(CatalogueFetchTest, ReportsTheSecondaryFailureWhenBothFail) {
    std::string text;
    const auto failure = FetchCatalogue(
        service_, kUnreachableUrl, server_.Url("UploadFiles/missing.inf"), CacheUse::Allow, text);
    ASSERT_TRUE(failure.has_value());
    // Only the reachable server can answer 404, so the code proves which address the failure came
    // from.
    EXPECT_EQ(failure->code, 404);
}

TEST_F(CatalogueFetchTest, NewReleaseIsAnnouncedWithItsAddress) {
    Serve("[Software]\nVer=V2.7\nURL=www.example.com/new\n");
    const ReleaseCheck check =
        CheckNewRelease(service_, kUnreachableUrl, CatalogueUrl(), "maker.example.com");
    EXPECT_FALSE(check.failure.has_value());
    EXPECT_TRUE(check.newer);
    EXPECT_EQ(check.release.url, "www.example.com/new");
    // Calling back() on an empty list would be undefined, so the test stops here if nothing was
    // requested.
    ASSERT_FALSE(server_.Requests().empty());
    EXPECT_FALSE(server_.Requests().back().noCache);
}

TEST_F(CatalogueFetchTest, OlderOrMissingVersionIsNotNewer) {
    // V2.10 must not count as newer here, although V2.7 does in the test above. The second
    // catalogue has no version at all, which is not a failure either.
    for (const std::string catalogue : {"[Software]\nVer=V2.10\n", "[File List]\nCountEx=0\n"}) {
        Serve(catalogue);
        const ReleaseCheck check = CheckNewRelease(service_, CatalogueUrl(), "", "maker");
        EXPECT_FALSE(check.failure.has_value());
        EXPECT_FALSE(check.newer) << catalogue;
    }
}

TEST_F(CatalogueFetchTest, UnreachableServersReportNothingNewer) {
    const ReleaseCheck check = CheckNewRelease(service_, kUnreachableUrl, kUnreachableUrl, "m");
    EXPECT_FALSE(check.newer);
    ASSERT_TRUE(check.failure.has_value());
    // The system's own code for the refused connection, and the address it was refused on.
    EXPECT_NE(check.failure->code, 0);
    // rfind with position 0 looks only at the start, so this checks that the message begins with
    // the address.
    EXPECT_EQ(check.failure->text.rfind(std::string(kUnreachableUrl) + ": ", 0), 0u)
        << check.failure->text;
}

// A server that sends a byte now and then is never too slow for the low-speed limit; the
// overall limit ends the fetch, and a stalled primary still leaves the secondary its turn.
TEST_F(CatalogueFetchTest, AStalledServerIsGivenUpWithinTheLimit) {
    using namespace std::chrono_literals;
    Serve("[Software]\nVer=V2.7\nURL=www.example.com/new\n");
    // At one byte every 50 ms, 200 bytes need about 10 seconds, far beyond the limits used below.
    testing::WriteText(served_.Path() / "slow.inf", std::string(200, ';'));
    server_.Drip("/slow.inf", 50ms);
    const std::string slow = server_.Url("slow.inf");

    std::string text;
    EXPECT_EQ(FetchCatalogue(service_, slow, CatalogueUrl(), CacheUse::Allow, text, 1000ms),
              std::nullopt);
    EXPECT_EQ(text, "[Software]\nVer=V2.7\nURL=www.example.com/new\n");

    // With an empty secondary address nothing can rescue the fetch, so the timeout itself is
    // reported.
    const auto alone = FetchCatalogue(service_, slow, "", CacheUse::Allow, text, 600ms);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->code, HttpTransferCodes().timedOut);
    EXPECT_EQ(alone->text,
              slow + ": no complete answer within the 600 ms a catalogue fetch may take");

    // Both addresses stall here, and the message must still name the full 600 ms rather than a
    // share of it.
    const ReleaseCheck check = CheckNewRelease(service_, slow, slow, "maker", 600ms);
    EXPECT_FALSE(check.newer);
    ASSERT_TRUE(check.failure.has_value());
    EXPECT_EQ(check.failure->text,
              slow + ": no complete answer within the 600 ms a catalogue fetch may take");
}

}  // namespace
}  // namespace quillmar
