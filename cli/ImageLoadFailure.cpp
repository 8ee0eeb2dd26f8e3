#include "ImageLoadFailure.h"

namespace quillmar::cli {

std::string ImageLoadFailure(const std::string& path, const LoadResult& result,
                             const Settings& settings, AcceptedForms forms) {
    const std::string windowText(LoadOutcomeText(result.outcome));
    switch (result.outcome) {
        case LoadOutcome::Empty:
            return "cannot load " + path + ": the file is empty";
        case LoadOutcome::NotOpened:
            return "cannot open " + path + ": " + result.systemError;
        case LoadOutcome::FormatError: {
            const std::string missing = settings.MissingImageKeysMessage(forms);
            return missing.empty() ? windowText : windowText + '\n' + missing;
        }
        case LoadOutcome::TooBig:
        case LoadOutcome::Good:
            break;
    }
    return windowText;
}

}  // namespace quillmar::cli
