#pragma once
// Every modal message box and file dialog of the tool goes through this interface,
// so tests can record messages and answer dialogs without a modal loop.

#include <QString>
#include <optional>

namespace korvane {

struct FileDialogOptions {
    QString filter;          // e.g. "Korvane Align Tool File (*.ZLT)"; empty for none
    QString defaultSuffix;   // appended to a typed name without one; empty for none
    QString initialName;     // initial file name; empty for none
    QString folder;          // the folder the dialog opens in; empty for the dialog's own choice
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Caption = application title, no icon, OK.
    virtual void plainMessage(const QString& text) = 0;
    // Caption "Error", error icon, OK.
    virtual void errorBox(const QString& text) = 0;
    // Caption "Information", information icon, OK.
    virtual void informationBox(const QString& text) = 0;
    // An error no handler dealt with: caption = application title, error icon, OK.
    // The text is shown as given; see defaultErrorText().
    virtual void defaultErrorBox(const QString& text) = 0;
    // File dialogs: the chosen path, or nothing when the user cancels.
    virtual std::optional<QString> openFile(const FileDialogOptions& options) = 0;
    virtual std::optional<QString> saveFile(const FileDialogOptions& options) = 0;
};

// The text of the default error box: the message, with a full stop appended when
// its last character sorts after ".".
QString defaultErrorText(const QString& message);

// The dialogs of the running program, realised with Qt's message boxes and file dialogs.
class QtDialogs final : public Dialogs {
public:
    void plainMessage(const QString& text) override;
    void errorBox(const QString& text) override;
    void informationBox(const QString& text) override;
    void defaultErrorBox(const QString& text) override;
    std::optional<QString> openFile(const FileDialogOptions& options) override;
    std::optional<QString> saveFile(const FileDialogOptions& options) override;
};

}  // namespace korvane
