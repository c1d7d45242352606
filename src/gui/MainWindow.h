#pragma once
// The main window: the controls of MainWindow.ui bound to one processor, and the
// diagram window beside it. The window only binds; every operation runs in the
// processor, and each area of the window has a binder of its own.

#include "core/base/Clock.h"
#include "core/device/Processor.h"
#include "core/files/RememberedFolders.h"
#include "core/link/LinkFactory.h"
#include "core/link/TraceFileWriter.h"
#include "core/params/ParameterHistory.h"
#include "core/texts/InterfaceTexts.h"
#include "gui/Dialogs.h"
#include "gui/MessageRelay.h"
#include "gui/binders/BindingContext.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace Ui { class MainWindow; }

namespace korvane {

class DiagramWindow;
class LinkBarBinder;
class RemoteBinder;
class RemoteServer;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // The outside world as the window sees it: the program passes the platform's,
    // tests their own.
    struct Environment {
        Clock& clock;
        Dialogs& dialogs;
        // Makes the processor's links; lists the serial ports and HID devices present.
        SystemLinkFactory& links;
        // UI.INI and SYSTEM.INI (core/files/FileLocations.h).
        IniFiles iniFiles;
        // The processor's TCP port (7), taken when the address box names none.
        std::uint16_t tcpPort = 7;
        // Where the USB mode lock lives; the user's runtime folder when empty.
        QString usbLockFolder = {};
        // An INI file for what the window remembers between runs (the folders of its
        // file dialogs, the link last opened); the user's settings when empty.
        QString userSettingsFile = {};
    };

    explicit MainWindow(const Environment& environment);
    ~MainWindow() override;

    Ui::MainWindow& ui() { return *ui_; }
    Processor& processor() { return processor_; }
    ParameterHistory& history() { return history_; }
    DiagramWindow& diagramWindow() { return *diagramWindow_; }
    // Remote control of this window (off until switched on).
    RemoteServer& remoteServer();
    RemoteBinder& remote() { return *remote_; }

    // Traces the processor's link into trace (null: no trace), which must outlive
    // the window. A line of it that cannot be written is shown once, in an error
    // box after the frame that failed has been handled.
    void traceTo(TraceFileWriter* trace);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showOutputColours();
    void orderTabStops();
    void finishStart();

    std::unique_ptr<Ui::MainWindow> ui_;
    // The environment's dialogs, whose messages a remote control sees too.
    MessageRelay dialogs_;
    InterfaceTexts texts_;
    Processor processor_;
    // The user's changes to the values, for undo and redo while the window lives.
    ParameterHistory history_;
    RememberedFolders folders_;
    BindingContext context_;
    DiagramWindow* diagramWindow_ = nullptr;
    // The trace the processor's link writes, if any (not owned).
    TraceFileWriter* trace_ = nullptr;
    // Destroyed before the processor, so no binder hears it close.
    std::vector<std::unique_ptr<QObject>> binders_;
    LinkBarBinder* linkBar_ = nullptr;
    RemoteBinder* remote_ = nullptr;
    // The work left until after the first paint has been queued, or done.
    bool finishQueued_ = false;
    bool finished_ = false;
};

}  // namespace korvane
