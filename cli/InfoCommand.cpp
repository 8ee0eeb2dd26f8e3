#include "Commands.h"
#include "ConsoleView.h"
#include "ImageLoadFailure.h"
#include "TerminalText.h"
#include "app/CQuillmarDlg.h"
#include "app/TextEncoding.h"
#include "platform/ReadRegularFile.h"

namespace quillmar::cli {
namespace {

void RunInfo(const CliContext& context, const std::string& path) {
    // A file that is not there, or not a file, is the first thing to put right: keys would
    // not help it.
    if (FileRead file = ReadRegularFile(path, FirmwareImage::kCapacity);
        file.outcome == FileRead::Outcome::Failed) {
        throw CommandFailure(file.Message(path));
    }
    Settings settings = context.LoadSettings();
    if (!settings.keys.aes && !settings.keys.tripleDes) {
        throw CommandFailure(settings.MissingImageKeysMessage());
    }
    ConsoleView view(context.Err());
    CQuillmarDlg dialog(view, std::move(settings));
    if (!dialog.SetFirmwarePath(path)) {
        throw CommandFailure(ImageLoadFailure(path, dialog.LastLoad(), dialog.GetSettings()));
    }

    const FirmwareImage& image = dialog.Image();
    const char* form = ToString(dialog.LastLoad().form);
    if (context.json) {
        context.PrintJson({
            {"form", form},
            {"signature", AnsiToUtf8(image.SignatureText())},
            {"version", view.Text(Control::VersionValue)},
            {"type", view.Text(Control::TypeValue)},
            {"memo", view.Text(Control::MemoValue)},
            {"deviceType", image.DeviceTypeByte()},
            {"bodyLength", image.BodyLength()},
            {"passThrough", image.PassThroughByte()},
        });
        return;
    }
    std::ostream& out = context.Out();
    PrintLine(out, std::string("form:         ") + form);
    PrintLine(out, "signature:    " + AnsiToUtf8(image.SignatureText()));
    PrintLine(out, "version:      " + view.Text(Control::VersionValue));
    PrintLine(out, "type:         " + view.Text(Control::TypeValue));
    PrintLine(out, "memo:         " + view.Text(Control::MemoValue));
    out << "device type:  " << static_cast<int>(image.DeviceTypeByte()) << '\n'
        << "body length:  " << image.BodyLength() << '\n'
        << "pass-through: " << static_cast<int>(image.PassThroughByte()) << '\n';
}

}  // namespace

void AddInfoCommand(CLI::App& app, CliContext& context) {
    auto* command = app.add_subcommand("info", "load and check an image like the window does");
    // Shared with the callback, which runs during parsing, after this function has returned.
    auto path = std::make_shared<std::string>();
    command->add_option("IMAGE", *path, "image file (.bin)")->required();
    command->callback([&context, path] { RunInfo(context, *path); });
}

}  // namespace quillmar::cli
