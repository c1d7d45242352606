/*
 * Records each message box as a ShownMessage in call order, tagged with the method that showed it.
 * File dialogs log their options and take answers from a queue the test fills.
 */
#pragma once
// Dialogs that record every message and answer file dialogs from a script.

#include "support/QtPrint.h"
#include "ui/Dialogs.h"

#include <QStringList>
#include <deque>

namespace korvane::test {

struct ShownMessage {
    enum Kind { Plain, Error, Information, DefaultError } kind;
    QString text;
    // The defaulted equality lets a test compare whole message vectors against the expected ones.
    bool operator==(const ShownMessage&) const = default;
};

class RecordingDialogs final : public Dialogs {
public:
    void plainMessage(const QString& text) override { messages.push_back({ShownMessage::Plain, text}); }
    void errorBox(const QString& text) override { messages.push_back({ShownMessage::Error, text}); }
    void informationBox(const QString& text) override { messages.push_back({ShownMessage::Information, text}); }
    void defaultErrorBox(const QString& text) override { messages.push_back({ShownMessage::DefaultError, text}); }

    // Open and save share one answer queue, so answers are used in call order, whichever dialog
    // asks.
    std::optional<QString> openFile(const FileDialogOptions& options) override { return answer(options); }
    std::optional<QString> saveFile(const FileDialogOptions& options) override { return answer(options); }

    // Answers for the next file dialogs, in order; nullopt cancels.
    std::deque<std::optional<QString>> fileAnswers;
    std::vector<FileDialogOptions> fileRequests;
    std::vector<ShownMessage> messages;

private:
    std::optional<QString> answer(const FileDialogOptions& options)
    {
        fileRequests.push_back(options);
        // When the queue is empty the dialog counts as cancelled, but the request is still logged.
        if (fileAnswers.empty())
            return std::nullopt;
        auto next = fileAnswers.front();
        fileAnswers.pop_front();
        return next;
    }
};

}  // namespace korvane::test
