#pragma once
// What a remote control can ask of the window, as the remote server sees it: the
// state to show, and the commands. The window implements it on the same objects its
// own controls use; tests use a fake. Called on the server's thread (the window's).

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace korvane {

class RemoteCommands : public QObject {
    Q_OBJECT
public:
    // A command's outcome: done, or refused with an HTTP status (409 for a command
    // the window cannot carry out now) and the reason in words.
    struct Result {
        int status = 200;
        QString error;
        static Result done() { return {}; }
        static Result refused(const QString& why, int status = 409) { return {status, why}; }
        bool ok() const { return status == 200; }
    };

    using QObject::QObject;

    // The JSON the page shows and the update channel sends.
    virtual QJsonObject state() const = 0;
    // Moves output's (1..4) top-left or top-right corner by dx, dy output pixels.
    virtual Result nudge(int output, bool topLeft, int dx, int dy) = 0;
    // Read and Write of the selected memory slot, and undo, as the window's own.
    virtual Result readBack() = 0;
    virtual Result write() = 0;
    virtual Result undo() = 0;

signals:
    // Something state() shows may have changed.
    void stateChanged();
};

}  // namespace korvane
