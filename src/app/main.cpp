// Program entry: application title, main window (which creates the diagram
// window), event loop.

#include "app/AppState.h"
#include "app/Clock.h"
#include "app/TForm1.h"
#include "core/files/FileLocations.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The title names the task-bar entry and captions the plain and default error boxes.
    QApplication::setApplicationName(QStringLiteral("Korvane Align Tool  "));

    korvane::SystemClock clock;
    korvane::QtDialogs dialogs;
    // Beside the executable in a build tree or a portable copy, else in the user's
    // config folder.
    korvane::Platform platform{clock, dialogs, korvane::LocateIniFiles(QCoreApplication::applicationDirPath())};
    try {
        korvane::TForm1 form(korvane::appState(), platform);
        form.show();
        app.exec();
    } catch (const std::exception& error) {
        dialogs.defaultErrorBox(korvane::defaultErrorText(QString::fromUtf8(error.what())));
    }
    return 0;
}
