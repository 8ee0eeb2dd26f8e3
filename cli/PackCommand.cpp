#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>

#include "Commands.h"
#include "TerminalText.h"
#include "app/TextEncoding.h"
#include "image/ImagePacker.h"
#include "platform/OutputFile.h"
#include "platform/ReadRegularFile.h"

namespace quillmar::cli {
namespace {

struct PackOptions {
    std::string bodyPath;
    std::string outputPath;
    std::string form = "whole-file";
    ImageHeaderFields fields;
    // Held as int, like the device type, so that the range check sees the number as typed, 256
    // included, before RunPack narrows it to a byte.
    int passThrough = 0;
    int deviceType = 0;
};

// The largest body worth reading: no image holds more.
constexpr std::size_t kMaxBodySize = 524288;

std::vector<std::uint8_t> ReadBody(const std::string& path) {
    FileRead file = ReadRegularFile(path, kMaxBodySize);
    // Any outcome other than Read ends the command, so no image is built from a body that was not
    // read.
    if (file.outcome != FileRead::Outcome::Read) {
        throw CommandFailure(file.Message(path));
    }
    // The move is needed: `file.bytes` is a member of a local, not a local itself, so a plain
    // return would copy the whole body.
    return std::move(file.bytes);
}

// A signature the loader would refuse makes an image nothing can use: a usage error.
CLI::Validator AcceptedSignature() {
    return CLI::Validator(
        [](const std::string& text) {
            // For CLI11 an empty string means the value passed; other text is the error shown to
            // the user.
            return FirmwareImage::IsAcceptedSignature(text)
                       ? std::string()
                       : "\"" + text + "\" is not a signature the loader accepts; use " +
                             FirmwareImage::AcceptedSignaturesText();
        },
        "SIGNATURE");
}

// Images carry their texts in Windows-1252, which the loader reads them as; the command line
// speaks UTF-8. A character the code page has no place for is a usage error naming it.
CLI::Validator Windows1252Text() {
    return CLI::Validator(
        [](std::string& text) {
            // The lambda takes the text by non-const reference because it rewrites the option's
            // value: é comes in as the two bytes C3 A9 and is stored as the single byte E9.
            std::string problem;
            std::optional<std::string> ansi = Utf8ToAnsi(text, problem);
            if (!ansi) {
                return "\"" + text + "\": " + problem;
            }
            text = std::move(*ansi);
            return std::string();
        },
        "TEXT");
}

void RunPack(const CliContext& context, PackOptions options) {
    const Settings settings = context.LoadSettings();
    const ImageForm form =
        options.form == "aes-header" ? ImageForm::AesHeader : ImageForm::WholeFileTripleDes;
    if ((form == ImageForm::AesHeader && !settings.keys.aes) ||
        (form == ImageForm::WholeFileTripleDes && !settings.keys.tripleDes)) {
        throw CommandFailure(settings.MissingImageKeysMessage());
    }
    options.fields.passThrough = static_cast<std::uint8_t>(options.passThrough);
    options.fields.deviceType = static_cast<std::uint8_t>(options.deviceType);
    const std::vector<std::uint8_t> body = ReadBody(options.bodyPath);
    std::vector<std::uint8_t> file;
    try {
        file = PackImage(options.fields, body, form, settings.keys);
    } catch (const std::invalid_argument& error) {
        throw CommandFailure(std::string("cannot pack: ") + error.what());
    }
    if (std::optional<std::string> failure = OutputFile::WriteWhole(options.outputPath, file)) {
        throw CommandFailure(*failure);
    }
    if (context.json) {
        context.PrintJson({{"output", options.outputPath},
                           {"form", ToString(form)},
                           {"size", file.size()},
                           {"bodyLength", body.size()}});
    } else {
        PrintLine(context.Out(), "wrote " + options.outputPath + " (" + ToString(form) + ", " +
                                     std::to_string(file.size()) + " bytes)");
    }
}

}  // namespace

void AddPackCommand(CLI::App& app, CliContext& context) {
    auto* command =
        app.add_subcommand("pack", "build an encrypted image from a body and header fields");
    // The options bind to this struct's members and the callback runs after this function returns,
    // so the callback shares ownership. RunPack takes a copy and may change its fields freely.
    auto options = std::make_shared<PackOptions>();
    command->add_option("--body", options->bodyPath, "the plain body")->required();
    command->add_option("-o,--output", options->outputPath, "the image file to write")->required();
    command->add_option("--form", options->form, "whole-file (triple DES) or aes-header")
        ->check(CLI::IsMember({"whole-file", "aes-header"}));
    command
        ->add_option("--signature", options->fields.signature,
                     FirmwareImage::AcceptedSignaturesText() + " (default: \"" +
                         FirmwareImage::kChargerSignature + "\")")
        ->check(AcceptedSignature());
    // Uses transform rather than check, so that the converted text replaces the typed one.
    command->add_option("--version", options->fields.version, "version text, e.g. V1.23")
        ->transform(Windows1252Text());
    command->add_option("--type", options->fields.type, "type text")->transform(Windows1252Text());
    command->add_option("--memo", options->fields.memo, "memo text (Windows-1252 characters)")
        ->transform(Windows1252Text());
    command->add_option("--pass-through", options->passThrough, "pass-through byte")
        ->check(CLI::Range(0, 255));
    command->add_option("--device-type", options->deviceType, "device-type byte")
        ->check(CLI::Range(0, 255));
    command->callback([&context, options] { RunPack(context, *options); });
}

}  // namespace quillmar::cli
