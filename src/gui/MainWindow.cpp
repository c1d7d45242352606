#include "gui/MainWindow.h"

#include "gui/DiagramWindow.h"
#include "gui/ProgramOptions.h"
#include "gui/binders/BackupBinder.h"
#include "gui/binders/DiagramBinder.h"
#include "gui/binders/FirmwareBinder.h"
#include "gui/binders/HistoryBinder.h"
#include "gui/binders/LanguageBinder.h"
#include "gui/binders/LinkBarBinder.h"
#include "gui/binders/ParameterBinder.h"
#include "gui/binders/ProfileBinder.h"
#include "gui/binders/RemoteBinder.h"
#include "gui/binders/SequenceBinder.h"
#include "gui/binders/SettingFileBinder.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCheckBox>
#include <QPalette>

namespace korvane {

MainWindow::MainWindow(const Environment& environment)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::MainWindow>()),
      dialogs_(environment.dialogs),
      texts_(environment.iniFiles),
      processor_(environment.links, environment.clock),
      history_(processor_.parameters()),
      folders_(environment.userSettingsFile),
      context_{*ui_, processor_, dialogs_, texts_, history_, folders_}
{
    // The window's face and size are set before its controls are made, so each
    // control lays out its text once, in the font it is shown in.
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(11);
    setFont(font);
    ui_->setupUi(this);
    setFixedSize(786, 462);
    showOutputColours();
    ui_->pages->setCurrentIndex(0);
    ui_->waitPanel->move(8, 140);
    ui_->waitPanel->hide();
    ui_->modelLabel->setText(QString());
    ui_->resolutionLabel->setText(QString());

    // The diagram window is made with the main window and stays hidden until shown.
    diagramWindow_ = new DiagramWindow(this);

    binders_.push_back(std::make_unique<LanguageBinder>(context_, *this));
    auto linkBar = std::make_unique<LinkBarBinder>(context_, environment.links, environment.tcpPort,
                                                    environment.usbLockFolder, environment.userSettingsFile);
    linkBar_ = linkBar.get();
    binders_.push_back(std::move(linkBar));
    binders_.push_back(std::make_unique<ParameterBinder>(context_, *this));
    binders_.push_back(std::make_unique<SequenceBinder>(context_));
    binders_.push_back(std::make_unique<ProfileBinder>(context_));
    binders_.push_back(std::make_unique<SettingFileBinder>(context_));
    binders_.push_back(std::make_unique<BackupBinder>(context_));
    binders_.push_back(std::make_unique<FirmwareBinder>(context_));
    binders_.push_back(std::make_unique<DiagramBinder>(context_, *diagramWindow_, environment.userSettingsFile));
    binders_.push_back(std::make_unique<HistoryBinder>(context_, *this));
    auto remote = std::make_unique<RemoteBinder>(context_, dialogs_, environment.clock, *this);
    remote_ = remote.get();
    binders_.push_back(std::move(remote));
    orderTabStops();
    // Undo and redo also take their keys while the diagram window, where corners are
    // dragged and nudged, is the active one.
    for (const char* name : {"undoAction", "redoAction"})
        if (auto* action = findChild<QAction*>(QString::fromLatin1(name)))
            diagramWindow_->addAction(action);

    // What the first paint does not need waits until just after it (see event()),
    // so the window shows sooner; a window still hidden when the event loop first
    // runs does it then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isVisible())
                finishStart();
        },
        Qt::QueuedConnection);
}

MainWindow::~MainWindow()
{
    binders_.clear();
    traceTo(nullptr);
}

RemoteServer& MainWindow::remoteServer()
{
    return remote_->server();
}

void MainWindow::traceTo(TraceFileWriter* trace)
{
    if (trace_)
        trace_->onFailure({});  // the trace may outlive the window
    trace_ = trace;
    processor_.setTraceSink(trace);
    if (!trace)
        return;
    trace->onFailure([this, path = trace->path()](const QString& message) {
        // Not from inside the link's send or reception: the box waits for the event loop.
        QMetaObject::invokeMethod(
            this, [this, text = traceFileErrorText(path, message)] { context_.dialogs.errorBox(text); },
            Qt::QueuedConnection);
    });
}

void MainWindow::showOutputColours()
{
    // Each output group's title and shift-mode caption are drawn in the output's
    // colour (the colour of its outline in the diagram). The caption takes it in its
    // palette's active and inactive groups only, so a disabled shift-mode box keeps
    // the look of any disabled control.
    static const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 0, 255)};
    OutputGroupBox* const groups[] = {ui_->tv1Group, ui_->tv2Group, ui_->tv3Group, ui_->tv4Group};
    QCheckBox* const shiftModeBoxes[] = {ui_->tv1ShiftModeBox, ui_->tv2ShiftModeBox, ui_->tv3ShiftModeBox,
                                         ui_->tv4ShiftModeBox};
    for (int n = 0; n < 4; ++n) {
        groups[n]->setTitleColour(colours[n]);
        QPalette palette = shiftModeBoxes[n]->palette();
        palette.setColor(QPalette::Active, QPalette::WindowText, colours[n]);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, colours[n]);
        shiftModeBoxes[n]->setPalette(palette);
    }
}

void MainWindow::orderTabStops()
{
    // Tab goes the way a user works: the link first, then the profiles and remote
    // control, the page tabs, the outputs TV1 to TV4 corner by corner (each box
    // before its slider), warp, loop, the memory slots and the buttons under them,
    // the firmware page, and last the language list, which is set once and rarely
    // touched again.
    Ui::MainWindow& ui = *ui_;
    std::vector<QWidget*> order = {ui.serialRadio,   ui.serialPortBox,  ui.tcpRadio,      ui.addressBox,
                                   ui.usbRadio,      ui.connectButton,  ui.profile1Radio, ui.profile2Radio,
                                   ui.profile3Radio, ui.profile4Radio,  ui.profile5Radio, ui.loadProfileButton,
                                   ui.saveProfileButton};
    // The remote control button sits under the profiles (made by its binder).
    if (auto* remoteButton = findChild<QWidget*>(QStringLiteral("remoteControlButton")))
        order.push_back(remoteButton);
    order.push_back(ui.pages);
    const std::vector<QWidget*> outputs[] = {
        {ui.topLeftX1Edit, ui.topLeftX1Slider, ui.topLeftY1Edit, ui.topLeftY1Slider, ui.topRightX1Edit,
         ui.topRightX1Slider, ui.topRightY1Edit, ui.topRightY1Slider, ui.tv1ShiftModeBox},
        {ui.topLeftX2Edit, ui.topLeftX2Slider, ui.topLeftY2Edit, ui.topLeftY2Slider, ui.topRightX2Edit,
         ui.topRightX2Slider, ui.topRightY2Edit, ui.topRightY2Slider, ui.tv2ShiftModeBox},
        {ui.topLeftX3Edit, ui.topLeftX3Slider, ui.topLeftY3Edit, ui.topLeftY3Slider, ui.topRightX3Edit,
         ui.topRightX3Slider, ui.topRightY3Edit, ui.topRightY3Slider, ui.tv3ShiftModeBox},
        {ui.topLeftX4Edit, ui.topLeftX4Slider, ui.topLeftY4Edit, ui.topLeftY4Slider, ui.topRightX4Edit,
         ui.topRightX4Slider, ui.topRightY4Edit, ui.topRightY4Slider, ui.tv4ShiftModeBox},
    };
    for (const auto& output : outputs)
        order.insert(order.end(), output.begin(), output.end());
    order.insert(order.end(),
                 {ui.warpRatioHSlider, ui.warpRatioVSlider, ui.warpPositionHEdit, ui.warpPositionHSlider,
                  ui.warpPositionVEdit, ui.warpPositionVSlider, ui.loopRangeSlider, ui.loopTimeEdit,
                  ui.loopTimeSlider, ui.slot1Radio, ui.slot2Radio, ui.slot3Radio, ui.slot4Radio, ui.slot5Radio,
                  ui.slot6Radio, ui.slot7Radio, ui.slot8Radio, ui.slot9Radio, ui.slot10Radio, ui.readButton,
                  ui.writeButton, ui.resetButton, ui.realTimeBox, ui.diagramBox, ui.saveSettingButton,
                  ui.loadSettingButton, ui.backupButton, ui.restoreButton, ui.firmwareFileLabel,
                  ui.chooseFirmwareButton, ui.startButton, ui.languageBox});
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && !finishQueued_) {
        finishQueued_ = true;
        // Posted: it runs on the event loop's next turn.
        QMetaObject::invokeMethod(this, &MainWindow::finishStart, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void MainWindow::finishStart()
{
    if (finished_)
        return;
    finished_ = true;
    linkBar_->finishStart();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    processor_.close();
    diagramWindow_->hide();
    event->accept();
}

}  // namespace korvane
