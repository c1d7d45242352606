#pragma once
// What every part of the main window shares: the generated controls, the
// application state, the injectable clock and dialogs, and the controllers
// through which the parts call one another. The window builds it once.

#include "core/files/FileLocations.h"

#include <QString>
#include <cstdint>
#include <functional>

class QTimer;
namespace Ui { class TForm1; }

namespace korvane {

struct AppState;
class Clock;
class Dialogs;
class TForm1;
class TForm2;
class LinkController;
class ParamEditor;
class ReplyEngine;
class MemorySlots;
class Localisation;
class DiagramController;
class SettingsFileController;
class FirmwareController;
class LinkPlatform;

// The outside world as the window sees it; the program passes the real one,
// tests pass fakes.
struct Platform {
    Clock& clock;
    Dialogs& dialogs;
    // UI.INI and SYSTEM.INI (core/files/FileLocations.h).
    IniFiles iniFiles;
    // TCP port of the processor (7); tests point it at a loopback simulator.
    std::uint16_t tcpPort = 7;
    // The transports; the platform's own when null.
    LinkPlatform* links = nullptr;
    // Folder of the USB mode lock that all running instances share; the user's
    // runtime folder when empty.
    QString usbLockFolder = {};
};

struct AppContext {
    TForm1& form;
    Ui::TForm1& ui;
    AppState& state;
    Platform& platform;
    Clock& clock;
    Dialogs& dialogs;
    QTimer& Timer1;  // the 2000 ms reply timer

    // Controllers, set by the window once all are built.
    TForm2* Form2 = nullptr;
    LinkController* link = nullptr;
    ParamEditor* editor = nullptr;
    ReplyEngine* engine = nullptr;
    MemorySlots* memorySlots = nullptr;
    Localisation* texts = nullptr;
    DiagramController* diagram = nullptr;
    SettingsFileController* settingsFile = nullptr;
    FirmwareController* firmware = nullptr;

    // Runs handler as an event handler (ui/EventGuard.h).
    void guarded(const std::function<void()>& handler);
};

}  // namespace korvane
