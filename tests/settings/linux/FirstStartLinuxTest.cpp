#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "settings/Settings.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempDir;

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FirstStartLinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (fs::exists("/etc/quillmar/quillmar.ini")) {
            GTEST_SKIP() << "this machine's /etc/quillmar/quillmar.ini is found first";
        }
    }

    // Starts with the user's place in `configFolder`; returns what the start said.
    std::string Start(const std::string& configFolder, Settings* read = nullptr) {
        const ScopedEnvironment xdg("XDG_CONFIG_HOME", configFolder);
        FirstStart firstStart;
        Settings settings = Settings::ForStart("", false, firstStart);
        EXPECT_EQ(firstStart.created == "", !firstStart.failure.empty());
        if (read != nullptr) {
            *read = std::move(settings);
        }
        return firstStart.Notice();
    }

    TempDir dir_;
    ScopedEnvironment variable_{"QUILLMAR_SETTINGS", std::nullopt};
};

// The file will hold keys: it is its owner's alone, and so is each folder made on the way.
// A configuration folder that is there keeps its own mode.
TEST_F(FirstStartLinuxTest, TheFileAndTheFoldersMadeAreTheOwnersAlone) {
    const fs::path config = dir_.Path() / "config";
    fs::create_directory(config);
    fs::permissions(config, fs::perms(0755));
    const mode_t umask = ::umask(022);
    Settings settings;
    const std::string said = Start(config.string(), &settings);
    ::umask(umask);
    EXPECT_EQ(settings.path, (config / "quillmar/quillmar.ini").string()) << said;

    struct stat info {};
    ASSERT_EQ(::stat(settings.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((config / "quillmar").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(config.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// Whatever holds the name already is left exactly as it was: a link is not followed (a
// dangling one does not make its target appear), a pipe is not opened (which would wait for
// a reader), and no stray file is left beside them. Each start says why, naming the file.
TEST_F(FirstStartLinuxTest, WhatHoldsThePlaceIsNeverFollowedOrReplaced) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> make;
        const char* reason;
    };
    const fs::path elsewhere = dir_.Path() / "elsewhere";
    const Case cases[] = {
        {"dangling link", [&](const fs::path& file) { fs::create_symlink(elsewhere, file); },
         "a link that leads nowhere is in its place"},
        {"link to a folder",
         [&](const fs::path& file) {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, file);
         },
         "a link is in its place"},
        {"folder", [](const fs::path& file) { fs::create_directory(file); },
         "a folder is in its place"},
        {"pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "a pipe (FIFO) is in its place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir place;
        const fs::path folder = place.Path() / "quillmar";
        fs::create_directory(folder);
        const fs::path file = folder / "quillmar.ini";
        c.make(file);
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);

        Settings settings;
        EXPECT_EQ(Start(place.Path().string(), &settings),
                  "Cannot create the settings file " + file.string() + ": " + c.reason);
        EXPECT_EQ(settings.path, "");
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"quillmar.ini"});
        EXPECT_TRUE(!fs::exists(elsewhere) || fs::is_empty(elsewhere)) << "a link was followed";
        std::error_code ignored;
        fs::remove(elsewhere, ignored);
    }
}

// No place to put it: a configuration folder that is a file, one the user may not write in,
// and no home at all (never a folder under the current one). The start goes on without.
TEST_F(FirstStartLinuxTest, NoPlaceForTheFileIsSaid) {
    const fs::path notAFolder = dir_.Path() / "file";
    std::ofstream(notAFolder) << "";
    EXPECT_EQ(Start(notAFolder.string()), "Cannot create the settings file " + notAFolder.string() +
                                              "/quillmar/quillmar.ini: " + notAFolder.string() +
                                              " is not a folder");

    if (::geteuid() != 0) {
        const fs::path locked = dir_.Path() / "locked";
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms(0500));
        const std::string said = Start(locked.string());
        EXPECT_NE(said.find("cannot make the folder " + (locked / "quillmar").string()),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(std::strerror(EACCES)), std::string::npos) << said;
        fs::permissions(locked, fs::perms(0700));
    }

    const TempDir current;
    const fs::path before = fs::current_path();
    fs::current_path(current.Path());
    for (const std::optional<std::string>& home : {std::optional<std::string>(), {"relative"}}) {
        const ScopedEnvironment noHome("HOME", home);
        const ScopedEnvironment noXdg("XDG_CONFIG_HOME", home);
        FirstStart firstStart;
        EXPECT_EQ(Settings::ForStart("", false, firstStart).path, "");
        EXPECT_EQ(firstStart.Notice(),
                  home ? "Cannot create the settings file: HOME and XDG_CONFIG_HOME name no "
                         "absolute folder"
                       : "Cannot create the settings file: neither HOME nor XDG_CONFIG_HOME is "
                         "set");
    }
    fs::current_path(before);
    EXPECT_EQ(Entries(current.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillmar
