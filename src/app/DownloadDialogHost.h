#pragma once

#include <functional>
#include <memory>

namespace quillmar {

class CDownLoad;
class DownloadView;

// Whoever can show the "Download Updates" dialog: the Qt window, the command line, a test.
class DownloadDialogHost {
public:
    using DialogFactory = std::function<std::unique_ptr<CDownLoad>(DownloadView& view)>;

    virtual ~DownloadDialogHost() = default;

    // Creates the dialog's view, builds the dialog's logic on it with `make`, runs its
    // OnInitDialog and then the dialog modally; returns when the dialog has closed.
    virtual void RunDownloadDialog(const DialogFactory& make) = 0;
};

}  // namespace quillmar
