#pragma once
// Dialogs that record every message and answer file dialogs from a script.

#include "support/core/QtPrint.h"
#include "gui/Dialogs.h"

#include <QStringList>
#include <deque>
#include <ostream>
#include <functional>
#include <utility>

namespace korvane::test {

struct ShownMessage {
    enum Kind { Plain, Error, Information, DefaultError } kind;
    QString text;
    bool operator==(const ShownMessage&) const = default;
};

inline void PrintTo(const ShownMessage& message, std::ostream* os)
{
    static const char* const kinds[] = {"plain", "error", "information", "default error"};
    *os << kinds[message.kind] << " \"" << message.text.toStdString() << "\"";
}

class RecordingDialogs final : public Dialogs {
public:
    void plainMessage(const QString& text) override { show({ShownMessage::Plain, text}); }
    void errorBox(const QString& text) override { show({ShownMessage::Error, text}); }
    void informationBox(const QString& text) override { show({ShownMessage::Information, text}); }
    void defaultErrorBox(const QString& text) override { show({ShownMessage::DefaultError, text}); }

    std::optional<QString> openFile(const FileDialogOptions& options) override { return answer(options); }
    std::optional<QString> saveFile(const FileDialogOptions& options) override { return answer(options); }

    // Answers for the next file dialogs, in order; nullopt cancels.
    std::deque<std::optional<QString>> fileAnswers;
    std::vector<FileDialogOptions> fileRequests;
    std::vector<ShownMessage> messages;
    // Runs once, inside the next message box or file dialog, as the events that
    // arrive while a modal dialog is open run (replies, timers, device changes).
    std::function<void()> whileNextDialogOpen;

private:
    void show(const ShownMessage& message)
    {
        messages.push_back(message);
        runWhileOpen();
    }
    void runWhileOpen()
    {
        if (auto events = std::exchange(whileNextDialogOpen, nullptr))
            events();
    }
    std::optional<QString> answer(const FileDialogOptions& options)
    {
        fileRequests.push_back(options);
        runWhileOpen();
        if (fileAnswers.empty())
            return std::nullopt;
        auto next = fileAnswers.front();
        fileAnswers.pop_front();
        return next;
    }
};

}  // namespace korvane::test
