#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuillmarWindow.h"
#include "settings/Settings.h"
#include "platform/linux/LinuxSerialPort.h"
#include "sim/DemoBench.h"
#include "sim/DemoCatalogue.h"

namespace quillmar::ui::testing {

// Answers every message box that opens: records its caption and text, lets `inspect` look at
// the world while the box is up, then presses OK.
class BoxAnswerer : public QObject {
public:
    struct Box {
        QString caption;
        QString text;
    };

    explicit BoxAnswerer(std::function<void(const Box&)> inspect = {})
        : inspect_(std::move(inspect)) {
        connect(&poll_, &QTimer::timeout, this, [this] { Answer(); });
        poll_.start(20);
    }

    std::vector<Box> boxes;

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == answering_) {
            return;
        }
        answering_ = box;
        boxes.push_back(Box{box->windowTitle(), box->text()});
        if (inspect_) {
            inspect_(boxes.back());
        }
        // OK, or Yes where the box asks (as the Save As overwrite prompt does).
        QAbstractButton* answer = box->button(QMessageBox::Ok);
        if (answer == nullptr) {
            answer = box->button(QMessageBox::Yes);
        }
        if (answer != nullptr) {
            answer->click();
        } else {
            box->reject();
        }
        answering_ = nullptr;
    }

    std::function<void(const Box&)> inspect_;
    QTimer poll_;
    QMessageBox* answering_ = nullptr;
};

// The bench of `quillmar --simulate`: demo settings, the simulated charger and ESC, the demo
// catalogue on its loopback server.
struct DemoSession {
    Settings settings = Settings::Load(Settings::DemoSettingsPath());
    LinuxSerialPortOpener serialPorts;
    sim::DemoBench bench{serialPorts, settings};
    sim::DemoCatalogue catalogue{settings.keys};

    DemoSession() { sim::UseDemoCatalogue(settings, catalogue); }
};

// The window with a record of every status text the engine shows.
class RecordingWindow : public QuillmarWindow {
public:
    using QuillmarWindow::QuillmarWindow;

    void SetText(Control control, std::string_view text) override {
        if (control == Control::StatusText) {
            statusTexts.emplace_back(text);
        }
        QuillmarWindow::SetText(control, text);
    }

    std::vector<std::string> statusTexts;
};

}  // namespace quillmar::ui::testing
