/*
 * Runs the built quillmar-cli.exe as a separate process and checks its exit status, its two output
 * streams and the files it leaves. RunCli quotes the arguments, starts the program with its
 * streams sent to files, waits for it and returns the captured text. One test uses the program's
 * own simulated bench; the other writes a settings file that points the program at a server run by
 * the test, or at an unreachable address, and checks the wording of each failure.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/HttpTransfer.h"
#include "platform/PathText.h"
#include "platform/windows/WindowsHandles.h"
#include "platform/windows/WindowsText.h"
#include "sim/CatalogueServer.h"
#include "sim/TemporaryFolder.h"
#include "support/OnlineTestSupport.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;

// The status keeps its initial value when the program could not be started, which no test takes
// for success; errors then holds the reason instead of captured text.
struct CliRun {
    DWORD status = 0xFFFFFFFF;
    std::string output;
    std::string errors;
};

// quillmar-cli.exe of the same build: cli\ beside this program's tests\ folder.
std::wstring CliPath() {
    std::wstring self(MAX_PATH, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), MAX_PATH);
    // Drops the unused NUL characters, which would otherwise become part of the path.
    self.resize(length);
    return (fs::path(self).parent_path().parent_path() / L"cli" / L"quillmar-cli.exe").wstring();
}

// One argument as the C runtime splits a command line: quoted, with backslashes doubled
// where a quote follows them.
std::wstring Quoted(const std::wstring& argument) {
    // Backslashes are held back until the next character is known, since only those in front of a
    // quote are special to the C runtime.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one
        // backslash and a quote turn into three and a quote. Before other characters they stay as
        // they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// What a captured stream holds, with the console's CR LF line ends read as LF.
std::string ReadAll(const fs::path& path) {
    // Binary mode hands over the bytes unchanged, so the loop below decides which carriage returns
    // go; one without a line feed after it is kept.
    std::ifstream file(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>{});
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lines += text[i];
        }
    }
    return lines;
}

// Runs quillmar-cli.exe in `folder` with stdout and stderr captured apart, and stdin empty.
// The output goes to files, not pipes: a helper process the system starts on the program's
// behalf (a desktop process under Wine) may inherit the handles and keep a pipe open long
// after the program has ended.
CliRun RunCli(const fs::path& folder, const std::vector<std::string>& arguments) {
    const sim::TemporaryFolder captures("quillmar-capture");
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto capture = [&](const wchar_t* name) {
        // Full sharing lets the files be read and removed even while another process still holds
        // an inherited handle to them.
        return UniqueHandle(::CreateFileW((captures.Path() / name).wstring().c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                          nullptr));
    };
    CliRun run;
    UniqueHandle output = capture(L"out.txt");
    UniqueHandle errors = capture(L"err.txt");
    const UniqueHandle nothing(::CreateFileW(L"NUL", GENERIC_READ, 0, &inherited, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output.Valid() || !errors.Valid()) {
        run.errors = "cannot create the capture files: " + SystemErrorText(::GetLastError());
        return run;
    }

    // CreateProcessW gets no separate program name below, so it takes the program from this first
    // quoted part.
    std::wstring commandLine = Quoted(CliPath());
    for (const std::string& argument : arguments) {
        commandLine += L" " + Quoted(Widen(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.Get();
    startup.hStdOutput = output.Get();
    startup.hStdError = errors.Get();
    PROCESS_INFORMATION process{};
    const std::wstring directory = folder.wstring();
    // The command line is passed as a writable buffer because CreateProcessW may change it. Handle
    // inheritance is on, without which the three stream handles would mean nothing in the new
    // process.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                          nullptr, directory.c_str(), &startup, &process)) {
        run.errors = "cannot start quillmar-cli.exe: " + SystemErrorText(::GetLastError());
        return run;
    }
    const UniqueHandle processHandle(process.hProcess);
    const UniqueHandle threadHandle(process.hThread);
    // The new process has its own inherited copies, so these are closed before the files are read.
    output.Reset();
    errors.Reset();
    // A program that hangs is ended after 120 s, and the second wait makes sure it is gone before
    // its status and output are read.
    if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        run.errors = "quillmar-cli.exe did not end within 120 s; ";
    }
    ::GetExitCodeProcess(process.hProcess, &run.status);
    run.output = ReadAll(captures.Path() / "out.txt");
    // Appended, so that a time-out message stays in front of whatever the program had written.
    run.errors += ReadAll(captures.Path() / "err.txt");
    return run;
}

std::string CodeText(long code) {
    char text[16];
    // Always eight digits: 404 becomes 0x00000194, and a negative code shows its 32-bit pattern,
    // so -1 becomes 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code) & 0xFFFFFFFFUL);
    return text;
}

std::string Row(int i, const std::string& fileName, const std::string& url) {
    const std::string n = std::to_string(i);
    return "Type" + n + "=Charger " + n + "\nFileName" + n + "=" + fileName + "\nVer" + n + "=V1." +
           n + "\nURL" + n + "=" + url + "\n";
}

// The demo bench serves its catalogue and images on the loopback interface inside the
// program; both go through the system's download service.
TEST(CliTransferTest, SimulatedCatalogueAndDownloadGoThroughTheDownloadService) {
    const sim::TemporaryFolder folder("quillmar-cli");
    const CliRun listing = RunCli(folder.Path(), {"--simulate", "catalogue"});
    ASSERT_EQ(listing.status, 0u) << listing.errors;
    EXPECT_NE(listing.output.find("http://127.0.0.1:"), std::string::npos) << listing.output;

    const std::string target = Utf8FromPath(folder.Path() / "image.bin");
    const CliRun download = RunCli(folder.Path(), {"--simulate", "download", "0", "-o", target});
    ASSERT_EQ(download.status, 0u) << download.errors;
    EXPECT_NE(download.output.find("saved " + target), std::string::npos) << download.output;
    // This folder is also the program's working directory, so a stray file written there would
    // show up as well.
    EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{"image.bin"});
    EXPECT_GT(fs::file_size(folder.Path() / "image.bin"), 0u);
}

// Each failure names its headline, the code in eight hex digits and what failed, and leaves
// nothing behind.
TEST(CliTransferTest, FailuresCarryTheirCodeAndLeaveNothingBehind) {
    // Settings and served files live apart from the working folder, which can then be expected to
    // stay empty.
    const sim::TemporaryFolder served("quillmar-served");
    const sim::TemporaryFolder folder("quillmar-cli");
    sim::CatalogueServer server(served.Path());
    testing::WriteText(served.Path() / "UploadFiles/large.bin", std::string(600000, 'x'));
    // The server has to be running by now, because the row needs its URL.
    testing::WriteText(
        served.Path() / "UploadFiles/catalogue.inf",
        "[File List]\nCountEx=1\n" + Row(0, "large", server.Url("UploadFiles/large.bin")));
    server.Redirect("/moved.inf", "file:///C:/windows/win.ini");
    const std::string target = Utf8FromPath(folder.Path() / "large.bin");
    const TransferCodes& codes = HttpTransferCodes();

    struct Case {
        const char* name;
        std::string catalogueUrl;
        std::vector<std::string> command;
        std::string headline;
        std::string code;  // empty: any failure code of the system's
        std::string detail;
    };
    const Case cases[] = {
        {"refused",
         testing::kUnreachableUrl,
         {"catalogue"},
         "Connecting server failed.",
         "",
         testing::kUnreachableUrl},
        {"404",
         server.Url("UploadFiles/missing.inf"),
         {"catalogue"},
         "Connecting server failed.",
         CodeText(404),
         "HTTP 404"},
        {"redirect",
         server.Url("moved.inf"),
         {"catalogue"},
         "Connecting server failed.",
         CodeText(codes.unsupportedScheme),
         "redirected to file:///C:/windows/win.ini"},
        {"over the cap",
         server.Url("UploadFiles/catalogue.inf"),
         {"download", "0", "-o", target},
         "Download failed.",
         CodeText(codes.tooLarge),
         "larger than 524288 bytes"},
    };
    for (const Case& c : cases) {
        const fs::path settings = served.Path() / "settings.ini";
        testing::WriteText(settings, "[Online]\nPrimaryCatalogueUrl=" + c.catalogueUrl + "\n");
        // The settings option goes ahead of the command and its own arguments.
        std::vector<std::string> arguments = {"--settings", Utf8FromPath(settings)};
        arguments.insert(arguments.end(), c.command.begin(), c.command.end());
        const CliRun run = RunCli(folder.Path(), arguments);
        EXPECT_EQ(run.status, 1u) << c.name;
        // The code is cut out right after this prefix, so the prefix is asserted before the eight
        // digits are parsed.
        const std::string prefix = "quillmar-cli: " + c.headline + "\n\nError = 0x";
        ASSERT_EQ(run.errors.substr(0, prefix.size()), prefix) << c.name << ": " << run.errors;
        const unsigned long code = std::stoul(run.errors.substr(prefix.size(), 8), nullptr, 16);
        if (c.code.empty()) {
            // A code of the system's own: an HRESULT that says failure.
            EXPECT_NE(code & 0x80000000UL, 0u) << c.name << ": " << run.errors;
        } else {
            EXPECT_EQ(CodeText(static_cast<long>(code)), c.code) << c.name << ": " << run.errors;
        }
        EXPECT_NE(run.errors.find(c.detail), std::string::npos) << c.name << ": " << run.errors;
        // The folder is shared by all cases, and it holds the download target too, so the
        // oversized image must not appear even in part.
        EXPECT_TRUE(testing::FolderEntries(folder.Path()).empty()) << c.name;
    }
}

}  // namespace
}  // namespace quillmar
