#include "app/TForm1.h"

#include "app/AppState.h"
#include "app/Localisation.h"
#include "diagram/DiagramController.h"
#include "diagram/TForm2.h"
#include "firmware/FirmwareController.h"
#include "link/LinkController.h"
#include "params/MemorySlots.h"
#include "params/ParamEditor.h"
#include "params/ReplyEngine.h"
#include "settings/SettingsFileController.h"
#include "ui/EventGuard.h"
#include "ui_TForm1.h"

#include <QCloseEvent>

namespace korvane {

void AppContext::guarded(const std::function<void()>& handler)
{
    EventGuard::run(dialogs, handler);
}

TForm1::TForm1(AppState& state, Platform& platform)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TForm1>())
{
    ui_->setupUi(this);
    timer1_.setObjectName(QStringLiteral("Timer1"));
    timer1_.setInterval(2000);
    ctx_.reset(new AppContext{*this, *ui_, state, platform, platform.clock, platform.dialogs, timer1_});

    // The diagram window is created with the main window and stays hidden until shown.
    form2_ = new TForm2(this);
    ctx_->Form2 = form2_;

    link_ = std::make_unique<LinkController>(*ctx_);
    editor_ = std::make_unique<ParamEditor>(*ctx_);
    engine_ = std::make_unique<ReplyEngine>(*ctx_);
    slots_ = std::make_unique<MemorySlots>(*ctx_);
    texts_ = std::make_unique<Localisation>(*ctx_);
    diagram_ = std::make_unique<DiagramController>(*ctx_);
    settingsFile_ = std::make_unique<SettingsFileController>(*ctx_);
    firmware_ = std::make_unique<FirmwareController>(*ctx_);
    ctx_->link = link_.get();
    ctx_->editor = editor_.get();
    ctx_->engine = engine_.get();
    ctx_->memorySlots = slots_.get();
    ctx_->texts = texts_.get();
    ctx_->diagram = diagram_.get();
    ctx_->settingsFile = settingsFile_.get();
    ctx_->firmware = firmware_.get();

    ctx_->guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // The controllers go first: they may still reach the controls while they stop.
    firmware_.reset();
    settingsFile_.reset();
    diagram_.reset();
    texts_.reset();
    slots_.reset();
    engine_.reset();
    editor_.reset();
    link_.reset();
}

void TForm1::FormCreate()
{
    setFixedSize(786, 462);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(11);
    setFont(font);
    ShowOutputColours();

    ctx_->state.FirmwareImage.clear();
    ctx_->state.FirmwareReadPos = 0;

    // Download progress is drawn in pure blue until a download picks its colour.
    QPalette progress = ui_->ProgressBar2->palette();
    progress.setColor(QPalette::Highlight, QColor(0, 0, 255));
    ui_->ProgressBar2->setPalette(progress);

    ui_->PCMain->setCurrentIndex(0);
    ui_->IpAddressBox->setText(QString::fromLatin1(DefaultProcessorAddress));
    ui_->StatusPanel->move(8, 140);
    ui_->StatusPanel->hide();

    // The top-right X boxes show the start position of their sliders; their change
    // handling runs, and sends nothing since no link is open.
    for (auto* edit : {ui_->TRX1Edit, ui_->TRX2Edit, ui_->TRX3Edit, ui_->TRX4Edit})
        edit->setTextValue(QStringLiteral("1920"));

    texts_->Initialise();

    ui_->StModel->setText(QString());
    ui_->StRes->setText(QString());
    ctx_->state.ReplyStep = ReplyStepIdle;
}

void TForm1::ShowOutputColours()
{
    // Each output group's title and shift-mode caption are drawn in the output's
    // colour (the colour of its outline in the diagram); the other texts stay normal.
    // A disabled shift-mode box keeps the look of any disabled control.
    static const char* const colours[] = {"rgb(255, 0, 0)", "rgb(0, 255, 0)", "rgb(0, 0, 255)", "rgb(255, 0, 255)"};
    QString sheet;
    for (int n = 1; n <= 4; ++n) {
        sheet += QStringLiteral("QGroupBox#TntGroupBox%1::title { color: %2; }\n"
                                "QCheckBox#TV%1ShiftMode:enabled { color: %2; }\n")
                     .arg(n)
                     .arg(QLatin1String(colours[n - 1]));
    }
    ui_->TntTabSheet1->setStyleSheet(sheet);
}

void TForm1::SendDeviceReply()
{
    QEvent message(WM_DEVICE_REPLY);
    EventGuard::raising([&] { QCoreApplication::sendEvent(this, &message); });
}

bool TForm1::event(QEvent* event)
{
    if (event->type() == WM_DEVICE_REPLY) {
        ctx_->guarded([this] { engine_->HandleReply(); });
        return true;
    }
    return QWidget::event(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    ctx_->guarded([this] { link_->TntFormClose(); });
    form2_->hide();
    event->accept();
}

}  // namespace korvane
