/*
 * Drives OverlappedTransfer reads over a real named pipe within one process. SetUp opens the
 * server end for overlapped I/O and connects a synchronous client end to it. The tests start reads
 * on the server end, and Send writes on the client end to complete them, so a read stays pending
 * for as long as a test sends nothing.
 */
#include "platform/windows/OverlappedTransfer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quillmar {
namespace {

// Both ends of an overlapped pipe: a device that answers only when the test says so.
class PipeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time from meeting on one pipe.
        const std::wstring name =
            L"\\\\.\\pipe\\quillmar-transfer-" + std::to_wstring(::GetCurrentProcessId());
        // Without FILE_FLAG_OVERLAPPED a read on the empty pipe would block this thread, and Send
        // could never run.
        server_.Reset(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 64, 64,
                                         0, nullptr));
        ASSERT_TRUE(server_.Valid());
        client_.Reset(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(client_.Valid());
    }

    void Send(const std::string& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(client_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                &written, nullptr));
    }

    UniqueHandle server_;
    UniqueHandle client_;
};

TEST_F(PipeTest, AReadEndsWhenItsBytesCome) {
    OverlappedTransfer transfer;
    ASSERT_TRUE(transfer.Ready());
    std::array<char, 3> buffer{};
    OverlappedTransfer::State state = transfer.StartRead(server_.Get(), buffer.data(), 3);
    ASSERT_EQ(state, OverlappedTransfer::State::Pending);
    // A wait that runs out leaves the read pending, so it can be waited on again.
    EXPECT_EQ(transfer.Wait(20), OverlappedTransfer::State::Pending);
    Send("abc");
    EXPECT_EQ(transfer.Wait(2000), OverlappedTransfer::State::Done);
    EXPECT_EQ(transfer.Transferred(), 3u);
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
}

// A read given up on must never land in its buffer later: the next bytes go to the next read.
TEST_F(PipeTest, ACancelledReadLeavesItsBufferAndTheNextBytesAlone) {
    OverlappedTransfer transfer;
    std::array<char, 1> abandoned{'-'};
    ASSERT_EQ(transfer.StartRead(server_.Get(), abandoned.data(), 1),
              OverlappedTransfer::State::Pending);
    EXPECT_EQ(transfer.Cancel(), OverlappedTransfer::State::Failed);
    EXPECT_EQ(transfer.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(transfer.Pending());

    Send("x");
    std::array<char, 1> next{};
    OverlappedTransfer::State state = transfer.StartRead(server_.Get(), next.data(), 1);
    // The byte was sent before this read began, so the read may end at once or stay pending
    // briefly; both are fine.
    if (state == OverlappedTransfer::State::Pending) {
        state = transfer.Wait(2000);
    }
    EXPECT_EQ(state, OverlappedTransfer::State::Done);
    EXPECT_EQ(next[0], 'x');
    // Had the cancelled read still taken the byte, this would be 'x'.
    EXPECT_EQ(abandoned[0], '-');
}

TEST_F(PipeTest, AFailureAtOnceCarriesTheSystemsCode) {
    client_.Reset();  // the far end has gone
    OverlappedTransfer transfer;
    std::array<char, 1> buffer{};
    EXPECT_EQ(transfer.StartRead(server_.Get(), buffer.data(), 1),
              OverlappedTransfer::State::Failed);
    EXPECT_EQ(transfer.Error(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

}  // namespace
}  // namespace quillmar
