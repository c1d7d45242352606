#pragma once
// Remote control of the window: the "Remote control..." button on the Mode design
// page (Ctrl+Shift+M) opens the dialog where it is switched on and off; the server
// drives the window through WindowRemote, the same road as the window's controls.
// Off when the window starts; a program option may switch it on (server().start).

#include "core/base/Clock.h"
#include "core/remote/RemoteServer.h"
#include "gui/binders/BindingContext.h"
#include "gui/remote/WindowRemote.h"

#include <QObject>

class QPushButton;
class QWidget;

namespace korvane {

class MessageRelay;
class RemoteDialog;

class RemoteBinder : public QObject {
    Q_OBJECT
public:
    RemoteBinder(BindingContext& context, MessageRelay& messages, Clock& clock, QWidget& window);
    ~RemoteBinder() override;

    RemoteServer& server() { return server_; }
    // Made when first asked for: remote control is off at start, and the dialog
    // lists the machine's addresses.
    RemoteDialog& dialog();

private:
    WindowRemote remote_;
    RemoteServer server_;
    QWidget& window_;
    RemoteDialog* dialog_ = nullptr;
};

}  // namespace korvane
