// The yardstick of bench_startup: an empty Qt Widgets window of the main window's
// size, with the same shown probe, and nothing else.

#include "gui/ShownProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(786, 462);
    korvane::ShownProbe shownProbe(window);
    window.show();
    return app.exec();
}
