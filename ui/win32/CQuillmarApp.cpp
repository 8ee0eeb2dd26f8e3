#include "CQuillmarApp.h"

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "Boxes.h"
#include "QuillmarDialog.h"
#include "Screenshots.h"
#include "app/ApplicationTitle.h"
#include "platform/windows/WindowsPlatform.h"
#include "platform/windows/WindowsText.h"
#include "resource.h"
#include "settings/Settings.h"
#include "sim/DemoBench.h"
#include "sim/DemoCatalogue.h"

namespace quillmar::win32 {
namespace {

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string ResourceString(UINT id) {
    const wchar_t* text = nullptr;
    // Length 0 asks for a pointer into the resource itself, which is not NUL-terminated.
    const int length =
        LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? Narrow(std::wstring_view(text, static_cast<std::size_t>(length)))
                      : std::string();
}

// OLE for the whole life of the window: drag and drop and the system's file dialogs need it.
class OleScope {
public:
    OleScope() : result_(OleInitialize(nullptr)) {}
    ~OleScope() {
        if (SUCCEEDED(result_)) {
            OleUninitialize();
        }
    }
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;
    bool Started() const { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

// The devices the window works with, kept alive as long as it.
struct Machine {
    std::unique_ptr<WindowsPlatform> real;
    std::unique_ptr<sim::DemoBench> bench;
    std::unique_ptr<sim::DemoCatalogue> catalogue;
    std::optional<Platform> platform;

    // With `simulate`, also points the settings' online addresses at the demo catalogue.
    Machine(bool simulate, Settings& settings) {
        if (!simulate) {
            real = std::make_unique<WindowsPlatform>();
            platform.emplace(real->Get());
            return;
        }
        // The ESC in memory: this system has no pseudo-terminals.
        bench = std::make_unique<sim::DemoBench>(settings);
        platform.emplace(bench->Get());
        // The demo images are packed with the image keys; without them there is no catalogue
        // and the start-up box says which keys are missing.
        if (settings.keys.aes && settings.keys.tripleDes) {
            catalogue = std::make_unique<sim::DemoCatalogue>(settings.keys);
            sim::UseDemoCatalogue(settings, *catalogue);
        }
    }
};

void Tell(const std::string& text) {
    ShowBox(nullptr, text, kApplicationTitle, MB_OK | MB_ICONWARNING);
}

}  // namespace

CQuillmarApp::Options CQuillmarApp::ParseCommandLine(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const std::string word = LowerAscii(argument);
        if (word == "--simulate") {
            options.simulate = true;
        } else if (word == "--settings" && i + 1 < arguments.size()) {
            options.settingsFile = arguments[++i];
        } else if (word.starts_with("--settings=")) {
            options.settingsFile = argument.substr(11);
        } else if (word == "--screenshots" && i + 1 < arguments.size()) {
            options.screenshotFolder = arguments[++i];
        } else if (word.size() > 1 && (word[0] == '/' || word[0] == '-')) {
            // The registration switches of the standard command-line parser. The program
            // registers no automation objects, so they only end it.
            const std::string flag = word.substr(1);
            if (flag == "register" || flag == "regserver" || flag == "unregister" ||
                flag == "unregserver") {
                options.registrationOnly = true;
            }
        }
    }
    return options;
}

std::vector<std::string> CQuillmarApp::CommandLineArguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (words == nullptr) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(words[i]));
    }
    LocalFree(words);
    return arguments;
}

std::unique_ptr<SingleInstanceMutex> CQuillmarApp::ClaimSingleInstance(
    const std::string& applicationName) {
    auto mutex = std::make_unique<SingleInstanceMutex>(applicationName);
    if (mutex->AlreadyRunning()) {
        ShowBox(nullptr, kAlreadyRunning, applicationName, MB_OK);
        return nullptr;
    }
    return mutex;
}

int CQuillmarApp::InitInstance(const std::vector<std::string>& arguments) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // No sockets of the program's own: downloads go through the system's URL service, and the
    // demo catalogue's loopback server starts Windows Sockets itself.
    const OleScope ole;
    const std::string applicationName = SingleInstanceMutex::ApplicationName();
    if (!ole.Started()) {
        ShowBox(nullptr, ResourceString(IDS_OLE_INIT_FAILED), applicationName, MB_OK);
        return EXIT_FAILURE;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    const std::unique_ptr<SingleInstanceMutex> guard = ClaimSingleInstance(applicationName);
    if (guard == nullptr) {
        return EXIT_FAILURE;
    }

    const Options options = ParseCommandLine(arguments);
    if (options.registrationOnly) {
        return EXIT_SUCCESS;
    }

    Settings settings;
    FirstStart firstStart;
    try {
        settings = Settings::ForStart(options.settingsFile, options.simulate, firstStart);
    } catch (const SettingsError& error) {
        Tell(error.what());
        return EXIT_FAILURE;
    }

    std::unique_ptr<Machine> machine;
    try {
        machine = std::make_unique<Machine>(options.simulate, settings);
    } catch (const std::exception& error) {
        Tell(std::string("cannot set up the devices: ") + error.what());
        return EXIT_FAILURE;
    }

    // The settings file made at this start (or why it could not be), and the image keys
    // still missing.
    const std::string startupMessage = settings.StartupMessage(firstStart);
    QuillmarDialog dialog(*machine->platform, std::move(settings));
    dialog.SetStartupMessage(startupMessage);
    std::string screenshotError;
    if (!options.screenshotFolder.empty()) {
        dialog.SetOpenedHook([&](QuillmarDialog& window) {
            screenshotError = TakeScreenshots(window, options.screenshotFolder);
        });
    }
    if (!dialog.RunModal()) {
        // No window, so no box either (a desktop without a display under an emulator).
        std::fprintf(stderr, "quillmar: cannot open the window: %s\n",
                     SystemErrorText(GetLastError()).c_str());
        return EXIT_FAILURE;
    }
    if (!screenshotError.empty()) {
        // Asked for by a script, which reads no boxes.
        std::fprintf(stderr, "quillmar: no screenshots: %s\n", screenshotError.c_str());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace quillmar::win32
