#include "gui/MainWindow.h"

#include "gui/DiagramWindow.h"
#include "gui/binders/DiagramBinder.h"
#include "gui/binders/FirmwareBinder.h"
#include "gui/binders/HistoryBinder.h"
#include "gui/binders/LanguageBinder.h"
#include "gui/binders/LinkBarBinder.h"
#include "gui/binders/ParameterBinder.h"
#include "gui/binders/ProfileBinder.h"
#include "gui/binders/SequenceBinder.h"
#include "gui/binders/SettingFileBinder.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>

namespace korvane {

MainWindow::MainWindow(const Environment& environment)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::MainWindow>()),
      texts_(environment.iniFiles),
      processor_(environment.links, environment.clock),
      history_(processor_.parameters()),
      folders_(environment.userSettingsFile),
      context_{*ui_, processor_, environment.dialogs, texts_, history_, folders_}
{
    ui_->setupUi(this);
    setFixedSize(786, 462);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(11);
    setFont(font);
    showOutputColours();
    ui_->pages->setCurrentIndex(0);
    ui_->waitPanel->move(8, 140);
    ui_->waitPanel->hide();
    ui_->modelLabel->setText(QString());
    ui_->resolutionLabel->setText(QString());

    // The diagram window is made with the main window and stays hidden until shown.
    diagramWindow_ = new DiagramWindow(this);

    binders_.push_back(std::make_unique<LanguageBinder>(context_, *this));
    binders_.push_back(std::make_unique<LinkBarBinder>(context_, environment.links, environment.tcpPort,
                                                       environment.usbLockFolder));
    binders_.push_back(std::make_unique<ParameterBinder>(context_, *this));
    binders_.push_back(std::make_unique<SequenceBinder>(context_));
    binders_.push_back(std::make_unique<ProfileBinder>(context_));
    binders_.push_back(std::make_unique<SettingFileBinder>(context_));
    binders_.push_back(std::make_unique<FirmwareBinder>(context_));
    binders_.push_back(std::make_unique<DiagramBinder>(context_, *diagramWindow_));
    binders_.push_back(std::make_unique<HistoryBinder>(context_, *this));
}

MainWindow::~MainWindow()
{
    binders_.clear();
}

void MainWindow::showOutputColours()
{
    // Each output group's title and shift-mode caption are drawn in the output's
    // colour (the colour of its outline in the diagram); a disabled shift-mode box
    // keeps the look of any disabled control.
    static const char* const colours[] = {"rgb(255, 0, 0)", "rgb(0, 255, 0)", "rgb(0, 0, 255)", "rgb(255, 0, 255)"};
    QString sheet;
    for (int n = 1; n <= 4; ++n) {
        sheet += QStringLiteral("QGroupBox#tv%1Group::title { color: %2; }\n"
                                "QCheckBox#tv%1ShiftModeBox:enabled { color: %2; }\n")
                     .arg(n)
                     .arg(QLatin1String(colours[n - 1]));
    }
    ui_->designPage->setStyleSheet(sheet);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    processor_.close();
    diagramWindow_->hide();
    event->accept();
}

}  // namespace korvane
