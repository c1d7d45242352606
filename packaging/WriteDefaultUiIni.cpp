// Build step: writes the UI.INI that is installed with the program, the same file
// the program writes on a first start that finds none.
//   write_default_ui_ini <path>

#include "core/texts/InterfaceTexts.h"

#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: write_default_ui_ini <path>\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    korvane::InterfaceTexts texts(korvane::IniFiles{path, QString()});
    texts.writeDefaultUiIni();
    return QFileInfo(path).isFile() ? 0 : 1;
}
