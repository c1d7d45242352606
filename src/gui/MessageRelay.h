#pragma once
// The window's dialogs with a listener: every message box is told to listeners
// (a remote control shows the tool's messages as text) before it is shown, since a
// message box waits for the user. File dialogs are passed on untouched.

#include "gui/Dialogs.h"

#include <QObject>

namespace korvane {

class MessageRelay final : public QObject, public Dialogs {
    Q_OBJECT
public:
    explicit MessageRelay(Dialogs& dialogs) : dialogs_(dialogs) {}

    void plainMessage(const QString& text) override { emit shown(text); dialogs_.plainMessage(text); }
    void errorBox(const QString& text) override { emit shown(text); dialogs_.errorBox(text); }
    void informationBox(const QString& text) override { emit shown(text); dialogs_.informationBox(text); }
    void defaultErrorBox(const QString& text) override { emit shown(text); dialogs_.defaultErrorBox(text); }
    std::optional<QString> openFile(const FileDialogOptions& options) override { return dialogs_.openFile(options); }
    std::optional<QString> saveFile(const FileDialogOptions& options) override { return dialogs_.saveFile(options); }

signals:
    // A message box with text is about to be shown.
    void shown(const QString& text);

private:
    Dialogs& dialogs_;
};

}  // namespace korvane
