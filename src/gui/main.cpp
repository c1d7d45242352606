// Program entry: the platform's transports and links, the main window (which makes
// the diagram window) and the event loop.

#include "core/base/Clock.h"
#include "core/files/FileLocations.h"
#include "core/link/LinkFactory.h"
#include "core/link/platform/SystemTransports.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"

#include <QApplication>

#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The title names the task-bar entry and captions the plain and default error boxes.
    QApplication::setApplicationName(QStringLiteral("Korvane Align Tool  "));

    korvane::QtDialogs dialogs;
    try {
        korvane::SystemTransports transports;
        korvane::PlatformLinkFactory links(transports, korvane::systemClock());
        korvane::MainWindow window({korvane::systemClock(), dialogs, links,
                                   // Beside the executable in a build tree or a portable copy,
                                   // else in the user's config folder.
                                   korvane::LocateIniFiles(QCoreApplication::applicationDirPath())});
        window.show();
        app.exec();
    } catch (const std::exception& error) {
        dialogs.defaultErrorBox(korvane::defaultErrorText(QString::fromUtf8(error.what())));
    }
    return 0;
}
