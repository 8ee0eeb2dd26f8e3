/*
 * Checks DownloadService end to end against a simulated catalogue server that serves a temporary
 * folder. Each test builds its requests with the fixture's helper and passes them to Fetch, which
 * fills a string, or to DownloadToFile, which writes a path; std::nullopt means success, otherwise
 * the failure's code and text are compared. Redirects and cut or slow answers have to be set on
 * the server before the call that meets them. Tests that write files also list the target folder,
 * so a damaged old file and a left-over temporary one both show.
 */
#include "online/DownloadService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/HttpTransfer.h"
#include "sim/CatalogueServer.h"
#include "sim/TemporaryFolder.h"
#include "support/Emulation.h"
#include "support/OnlineTestSupport.h"
#include "support/SystemFiles.h"

namespace quillmar {
namespace {

using testing::FolderEntries;
using testing::ReadText;
using testing::WriteText;

// GoogleTest builds a new fixture for each test, so redirects, slowed paths and the request log
// start empty every time.
class DownloadServiceTest : public ::testing::Test {
protected:
    DownloadServiceTest()
        : served_("quillmar-served"), target_("quillmar-target"), server_(served_.Path()) {
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while
        // byte 256 is 256 * 7 + 1 = 1793, which is 1 modulo 256. A block written twice or out of
        // place therefore makes the comparison fail.
        for (int i = 0; i < 40000; ++i) {
            image_ += static_cast<char>(i * 7 + i / 251);
        }
        WriteText(served_.Path() / "UploadFiles/image.bin", image_);
        WriteText(served_.Path() / "UploadFiles/catalogue.inf", "[Software]\nVer=V2.7\n");
    }

    // The defaults are the strict scheme set and ordinary caching, so a test names only the
    // setting it is about.
    static TransferRequest Request(std::string url, AllowedSchemes schemes = AllowedSchemes::Web,
                                   CacheUse cache = CacheUse::Allow) {
        TransferRequest request;
        request.url = std::move(url);
        request.schemes = schemes;
        request.cache = cache;
        return request;
    }

    // Members are built in this order and destroyed in reverse: served_ has to stand before
    // server_, which takes its path in the constructor and is gone before the folder is removed.
    sim::TemporaryFolder served_;
    sim::TemporaryFolder target_;
    sim::CatalogueServer server_;
    DownloadService service_;
    std::string image_;
};

TEST_F(DownloadServiceTest, FetchesIntoMemory) {
    std::string body;
    EXPECT_EQ(service_.Fetch(Request(server_.Url("UploadFiles/catalogue.inf")), body),
              std::nullopt);
    EXPECT_EQ(body, "[Software]\nVer=V2.7\n");
}

TEST_F(DownloadServiceTest, ReportsAnHttpErrorStatusWithItsCode) {
    // Starts non-empty so that the last check proves Fetch clears the body on failure instead of
    // leaving earlier content in it.
    std::string body = "stale";
    const auto failure = service_.Fetch(Request(server_.Url("UploadFiles/missing.inf")), body);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 404);
    EXPECT_NE(failure->text.find("HTTP 404"), std::string::npos) << failure->text;
    EXPECT_NE(failure->text.find("missing.inf"), std::string::npos) << failure->text;
    EXPECT_TRUE(body.empty());
}

TEST_F(DownloadServiceTest, FollowsRedirectsButNeverToALocalFile) {
    server_.Redirect("/moved.inf", server_.Url("UploadFiles/catalogue.inf"));
    std::string body;
    EXPECT_EQ(service_.Fetch(Request(server_.Url("moved.inf")), body), std::nullopt);
    EXPECT_EQ(body, "[Software]\nVer=V2.7\n");

    const std::string local = (served_.Path() / "UploadFiles/catalogue.inf").string();
    server_.Redirect("/sneaky.inf", "file://" + local);
    // File URLs are allowed for this request, yet the redirect to one still fails: the permission
    // covers the address asked for, not one that a server sends back.
    const auto failure =
        service_.Fetch(Request(server_.Url("sneaky.inf"), AllowedSchemes::WebAndFile), body);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, HttpTransferCodes().unsupportedScheme);
}

TEST_F(DownloadServiceTest, AcceptsLocalFilesOnlyWhereAllowed) {
    const std::string url = "file://" + (served_.Path() / "UploadFiles/catalogue.inf").string();
    std::string body;
    EXPECT_EQ(service_.Fetch(Request(url, AllowedSchemes::WebAndFile), body), std::nullopt);
    EXPECT_EQ(body, "[Software]\nVer=V2.7\n");

    // The same URL as above, with only the scheme set changed, so the refusal cannot come from the
    // file itself.
    const auto failure = service_.Fetch(Request(url, AllowedSchemes::Web), body);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, HttpTransferCodes().unsupportedScheme);
}

TEST_F(DownloadServiceTest, AsksCachesToFetchAfreshOnlyWhenTold) {
    std::string body;
    ASSERT_EQ(service_.Fetch(Request(server_.Url("UploadFiles/catalogue.inf"), AllowedSchemes::Web,
                                     CacheUse::Bypass),
                             body),
              std::nullopt);
    ASSERT_EQ(service_.Fetch(Request(server_.Url("UploadFiles/catalogue.inf")), body),
              std::nullopt);
    const auto requests = server_.Requests();
    // Both fetches must have reached the server, one entry each in the order sent; the size is
    // asserted first because the lines below index into the log.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].noCache);
    EXPECT_FALSE(requests[1].noCache);
}

TEST_F(DownloadServiceTest, ReplacesTheTargetWhenComplete) {
    const auto target = target_.Path() / "image.bin";
    WriteText(target, "old content");
    EXPECT_EQ(
        service_.DownloadToFile(Request(server_.Url("UploadFiles/image.bin")), target.string()),
        std::nullopt);
    EXPECT_EQ(ReadText(target), image_);
    // The one entry is the target itself, so no temporary file stays beside it after a success.
    EXPECT_EQ(FolderEntries(target_.Path()), std::vector<std::string>{"image.bin"});
}

TEST_F(DownloadServiceTest, ACutDownloadLeavesTheTargetAsItWasAndNoPartialFile) {
    server_.CutHalfway("/UploadFiles/image.bin");
    const auto target = target_.Path() / "image.bin";
    // The old content has to be there beforehand: it tells a target left alone from one that was
    // emptied or half overwritten.
    WriteText(target, "old content");
    const auto failure =
        service_.DownloadToFile(Request(server_.Url("UploadFiles/image.bin")), target.string());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, HttpTransferCodes().partialAnswer);
    EXPECT_EQ(ReadText(target), "old content");
    EXPECT_EQ(FolderEntries(target_.Path()), std::vector<std::string>{"image.bin"});
}

TEST_F(DownloadServiceTest, AFailedDownloadCreatesNoTarget) {
    const auto target = target_.Path() / "new.bin";
    const auto failure =
        service_.DownloadToFile(Request(server_.Url("UploadFiles/missing.bin")), target.string());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 404);
    EXPECT_TRUE(FolderEntries(target_.Path()).empty());
}

TEST_F(DownloadServiceTest, NamesTheFolderThatCannotBeWritten) {
    // The parent folder does not exist. The empty request log below shows that the target is tried
    // before anything is asked of the server.
    const std::string target = (target_.Path() / "no-such-folder/x.bin").string();
    const auto failure =
        service_.DownloadToFile(Request(server_.Url("UploadFiles/image.bin")), target);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, HttpTransferCodes().writeFailed);
    EXPECT_NE(failure->text.find(target), std::string::npos) << failure->text;
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(DownloadServiceTest, ABareFileNameLandsInTheCurrentDirectory) {
    const testing::CurrentDirectory here(target_.Path());
    EXPECT_EQ(service_.DownloadToFile(Request(server_.Url("UploadFiles/image.bin")), "bare.bin"),
              std::nullopt);
    // Read back through the full path, which shows that a name without a folder part was resolved
    // against the current directory.
    EXPECT_EQ(ReadText(target_.Path() / "bare.bin"), image_);
}

// Answers that must never reach the target: each fails, leaves the old file and no
// temporary one, and says why.
TEST_F(DownloadServiceTest, AnswersOverALimitOrRefusedLeaveTheTargetAsItWas) {
    using namespace std::chrono_literals;
    server_.ServeEndlessly("/endless.bin");
    server_.Drip("/UploadFiles/image.bin", 20ms);
    struct Case {
        const char* name;
        TransferRequest request;
        SaveOptions options;
        long code;
        std::string text;
    };
    TransferRequest endless = Request(server_.Url("endless.bin"));
    // An endless answer can only be stopped while it arrives, whereas the 600000 bytes of
    // large.bin are a finite answer that is over the same limit of 524288.
    endless.maxBytes = 524288;
    WriteText(served_.Path() / "UploadFiles/large.bin", std::string(600000, 'x'));
    TransferRequest large = Request(server_.Url("UploadFiles/large.bin"));
    large.maxBytes = 524288;
    TransferRequest slow = Request(server_.Url("UploadFiles/image.bin"));
    slow.timeLimit = 300ms;
    // The caller supplies this wording, and the "slow" case expects part of it in the failure's
    // text.
    slow.timeLimitText = "no complete answer within the 300 ms it may take";
    std::string checked;
    // Returning a text from check refuses the file and becomes part of the failure; here it does
    // so after noting what the file held.
    SaveOptions refusing{.existing = ExistingTarget::Replace,
                         .check = [&](const std::string& path) -> std::optional<std::string> {
                             checked = ReadText(path);
                             return "not what was expected";
                         }};
    std::vector<Case> cases = {
        {"large", large, {}, HttpTransferCodes().tooLarge, "larger than 524288 bytes"},
        {"slow", slow, {}, HttpTransferCodes().timedOut, "within the 300 ms it may take"},
        {"refused", Request(server_.Url("UploadFiles/catalogue.inf")), refusing,
         HttpTransferCodes().writeFailed, "not what was expected"},
    };
    // Wine's download service reads an answer that keeps coming over the loopback interface
    // without a pause, and without a word to the callback that would stop it.
    if (!testing::UnderWine()) {
        cases.push_back(
            {"endless", endless, {}, HttpTransferCodes().tooLarge, "larger than 524288 bytes"});
    }
    const auto target = target_.Path() / "image.bin";
    // Written once for all cases, so each one also depends on the case before it having left the
    // file alone.
    WriteText(target, "old content");
    for (const Case& c : cases) {
        const auto failure = service_.DownloadToFile(c.request, target.string(), c.options);
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(failure->code, c.code) << c.name;
        EXPECT_NE(failure->text.find(c.text), std::string::npos) << failure->text;
        EXPECT_EQ(ReadText(target), "old content") << c.name;
        EXPECT_EQ(FolderEntries(target_.Path()), std::vector<std::string>{"image.bin"}) << c.name;
    }
    // The check was given the complete answer, so "refused" failed by its verdict and not by a
    // broken transfer.
    EXPECT_EQ(checked, "[Software]\nVer=V2.7\n");
}

// A pipe or a device as the target: never opened for writing, and nothing is fetched.
TEST_F(DownloadServiceTest, ARefusedTargetIsRefusedBeforeAnyTransfer) {
    const testing::TempDir folder;
    for (const std::string& target : testing::NonRegularFiles(folder)) {
        const auto failure =
            service_.DownloadToFile(Request(server_.Url("UploadFiles/image.bin")), target);
        ASSERT_TRUE(failure.has_value()) << target;
        EXPECT_EQ(failure->code, HttpTransferCodes().writeFailed) << target;
        EXPECT_NE(failure->text.find(target), std::string::npos) << failure->text;
        // The log grows over the whole test, so one request for any of the targets would make this
        // fail from then on.
        EXPECT_TRUE(server_.Requests().empty()) << target;
    }
}

TEST_F(DownloadServiceTest, ReportsProgressUpToTheWholeLength) {
    TransferRequest request = Request(server_.Url("UploadFiles/image.bin"));
    // Zero at the start, so a callback that is never called fails the test; the last call must
    // report 40000 of 40000 bytes.
    std::uint64_t lastReceived = 0;
    std::uint64_t lastTotal = 0;
    request.progress = [&](std::uint64_t received, std::uint64_t total) {
        lastReceived = received;
        lastTotal = total;
    };
    std::string body;
    ASSERT_EQ(service_.Fetch(request, body), std::nullopt);
    EXPECT_EQ(lastReceived, image_.size());
    EXPECT_EQ(lastTotal, image_.size());
}

}  // namespace
}  // namespace quillmar
