#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace quillmar::ui {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop, so an interrupted window still
// closes the way Exit does (after a running update, with its temporary files removed).
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    TerminationSignals();
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void terminationRequested();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quillmar::ui
