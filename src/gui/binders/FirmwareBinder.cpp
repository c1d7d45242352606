#include "gui/binders/FirmwareBinder.h"

#include "core/device/Processor.h"
#include "core/files/RememberedFolders.h"
#include "core/texts/InterfaceTexts.h"
#include "core/texts/UiTextIds.h"
#include "gui/EventGuard.h"
#include "ui_MainWindow.h"

#include <QColor>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QPalette>

#include <tuple>

namespace korvane {

namespace {

// The bar colour tells the user which flow runs.
QColor flowColour(firmware::DownloadFlow flow)
{
    switch (flow) {
    case firmware::DownloadFlow::Standard: return QColor(0, 0, 255);
    case firmware::DownloadFlow::Prefix: return QColor(255, 255, 0);
    case firmware::DownloadFlow::LargeImage: return QColor(255, 0, 0);
    }
    return QColor(0, 0, 255);
}

void setBarColour(QProgressBar& bar, const QColor& colour)
{
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Highlight, colour);
    bar.setPalette(palette);
}

// The file's last-write time as the system shows it: short date and long time, the
// time at two-second resolution and left out when it is exactly midnight.
QString fileDateText(const QDateTime& written)
{
    const QLocale locale = QLocale::system();
    const QTime exact = written.time();
    const QTime shown(exact.hour(), exact.minute(), exact.second() - exact.second() % 2);
    QString text = locale.toString(written.date(), QLocale::ShortFormat);
    if (shown != QTime(0, 0)) {
        QDateTime shownAt = written;
        shownAt.setTime(shown);
        text += QLatin1Char(' ') + locale.toString(shownAt, locale.timeFormat(QLocale::LongFormat));
    }
    return text;
}

// text, and on a line of its own what the user must know besides it.
QString withFollowUp(const QString& text, const DownloadResult& result)
{
    const QString followUp = result.followUp();
    return followUp.isEmpty() ? text : text + QLatin1Char('\n') + followUp;
}

}  // namespace

FirmwareBinder::FirmwareBinder(BindingContext& context) : context_(context)
{
    progressFrame_.setSingleShot(true);
    connect(&progressFrame_, &QTimer::timeout, this, &FirmwareBinder::showLatestProgress);
    // Pure blue until a download picks the colour of its flow.
    setBarColour(*context.ui.downloadBar, QColor(0, 0, 255));
    showFileBoxReadOnly();
    showToolTips();
    onEvent(context.ui.chooseFirmwareButton, &QAbstractButton::clicked, this, context.dialogs, [this] { choose(); });
    onEvent(context.ui.startButton, &QAbstractButton::clicked, this, context.dialogs, [this] { start(); });

    Processor& processor = context.processor;
    connect(&processor.download(), &DownloadEngine::progressChanged, this, &FirmwareBinder::progressChanged);
    connect(&processor.download(), &DownloadEngine::finished, this, &FirmwareBinder::downloadFinished);
    connect(&processor, &Processor::opened, this, [this] {
        lockedAfterSuccess_ = false;
        updateEnabled();
    });
    connect(&processor, &Processor::availabilityChanged, this, &FirmwareBinder::updateEnabled);
    updateEnabled();
}

void FirmwareBinder::showFileBoxReadOnly()
{
    // The file box only shows the chosen file ("..." chooses it); it looks like the
    // page around it rather than like a box to type into, and its text can still be
    // selected and copied.
    QLineEdit& box = *context_.ui.firmwareFileLabel;
    box.setReadOnly(true);
    QPalette palette = box.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
    box.setPalette(palette);
}

void FirmwareBinder::showToolTips()
{
    auto& ui = context_.ui;
    ui.firmwareFileLabel->setToolTip(QStringLiteral("The firmware image chosen with \"...\""));
    ui.chooseFirmwareButton->setToolTip(QStringLiteral("Choose the firmware image file (.BIN)"));
    const QString dateTip = QStringLiteral("When the image file was last written");
    const QString sizeTip = QStringLiteral("The image file's size in bytes");
    const QString checksumTip =
        QStringLiteral("The sum of the image's bytes, as the processor reports it after the download");
    for (auto [caption, value, tip] : {std::tuple{ui.firmwareDateCaption, ui.firmwareDateLabel, dateTip},
                                       std::tuple{ui.firmwareSizeCaption, ui.firmwareSizeLabel, sizeTip},
                                       std::tuple{ui.firmwareChecksumCaption, ui.firmwareChecksumLabel, checksumTip}}) {
        caption->setToolTip(tip);
        value->setToolTip(tip);
    }
    ui.downloadBar->setToolTip(QStringLiteral("The download's progress"));
    ui.startButton->setToolTip(
        QStringLiteral("Checks the image and downloads it into the processor; needs a USB or TCP link"));
}

void FirmwareBinder::choose()
{
    FileDialogOptions options;
    options.folder = context_.folders.folder(RememberedFolders::Kind::Firmware);
    const auto chosen = context_.dialogs.openFile(options);
    if (!chosen)
        return;
    context_.folders.remember(RememberedFolders::Kind::Firmware, *chosen);
    chosenFile_ = *chosen;
    updateEnabled();
    const ImageLoad load = loadFirmwareImage(chosenFile_);
    if (!load.image) {
        context_.dialogs.defaultErrorBox(defaultErrorText(load.error));
        return;
    }
    context_.ui.firmwareFileLabel->setText(chosenFile_);
    showImageInfo(*load.image);
}

void FirmwareBinder::showImageInfo(const FirmwareImage& image)
{
    auto& ui = context_.ui;
    const QFileInfo entry(chosenFile_);
    if (!entry.exists()) {
        ui.firmwareDateLabel->setText(QString());
        ui.firmwareSizeLabel->setText(QString());
    } else if (entry.isFile() || entry.isDir()) {
        // Anything else found under the name keeps the labels as they are.
        ui.firmwareDateLabel->setText(fileDateText(entry.lastModified()));
        ui.firmwareSizeLabel->setText(QString::number(entry.size()));
    }
    ui.firmwareChecksumLabel->setText(QString::fromStdString(firmware::checksumText(image.checksum())));
}

void FirmwareBinder::start()
{
    // The image sent is the file as it is now, not as it was when it was chosen.
    const ImageLoad load = loadImageForDownload(chosenFile_);
    if (load.problem != ImageProblem::None && load.problem != ImageProblem::TooSmall) {
        context_.dialogs.plainMessage(load.text());
        return;
    }
    showImageInfo(*load.image);
    // The range is set whether or not the size passes.
    latestProgress_.reset();
    progressFrame_.stop();
    showProgress(DownloadProgress::forImage(load.image->bytes().size()));
    if (load.problem == ImageProblem::TooSmall) {
        context_.dialogs.plainMessage(load.text());
        return;
    }
    setBarColour(*context_.ui.downloadBar, flowColour(load.image->flow()));
    if (context_.processor.startDownload(load.image) != Processor::Start::Started)
        return;
    context_.ui.startButton->setText(QStringLiteral("Downloading"));
    updateEnabled();
}

void FirmwareBinder::showProgress(const DownloadProgress& progress)
{
    const DownloadProgress::IntBar bar = progress.onIntBar();
    QProgressBar& downloadBar = *context_.ui.downloadBar;
    // Position first when it lies inside the old range too, so the bar never holds a
    // value outside its range.
    downloadBar.setRange(std::min(bar.minimum, downloadBar.minimum()), std::max(bar.maximum, downloadBar.maximum()));
    downloadBar.setValue(bar.position);
    downloadBar.setRange(bar.minimum, bar.maximum);
    if (progress.showsPercent)
        context_.ui.downloadPercentLabel->setText(QString::number(progress.percent()) + QStringLiteral(" %"));
}

void FirmwareBinder::progressChanged(const DownloadProgress& progress)
{
    // Progress comes with every answered packet, thousands of times a second over a
    // fast link, and every visible change of the bar or the percentage is painted
    // at once: painting each would cost the download more time than its packets.
    // The newest progress is shown at once when none was shown for a frame, else
    // at the frame's end.
    latestProgress_ = progress;
    if (!progressFrame_.isActive())
        showLatestProgress();
}

void FirmwareBinder::showLatestProgress()
{
    if (!latestProgress_)
        return;
    showProgress(*latestProgress_);
    latestProgress_.reset();
    progressFrame_.start(ProgressFrameMs);
}

void FirmwareBinder::downloadFinished(const DownloadResult& result)
{
    // The end shows as it is, before any message about it.
    showLatestProgress();
    progressFrame_.stop();
    context_.ui.startButton->setText(QStringLiteral("Start"));
    const auto& image = context_.processor.download().image();
    switch (result.outcome) {
    case DownloadOutcome::Succeeded:
        // The standard and prefix flows leave Start out of use until a link opens again.
        lockedAfterSuccess_ = image && image->flow() != firmware::DownloadFlow::LargeImage;
        updateEnabled();
        context_.dialogs.informationBox(result.text());
        // A TCP link is closed once the processor has its new firmware; a USB link stays open.
        if (context_.processor.isOpen() && context_.processor.link().kind() == LinkKind::Tcp)
            context_.processor.close();
        break;
    case DownloadOutcome::ChecksumMismatch:
    case DownloadOutcome::BoardNotFound:
        updateEnabled();
        context_.dialogs.errorBox(result.text());
        break;
    case DownloadOutcome::NoAnswer:
    case DownloadOutcome::LinkLost:
        updateEnabled();
        // A processor that closed the connection is told of by the link bar.
        if (!result.peerClosed)
            context_.dialogs.errorBox(withFollowUp(context_.texts.text(uitext::CommunicationError), result));
        break;
    case DownloadOutcome::Cancelled:
        updateEnabled();
        break;
    }
}

void FirmwareBinder::updateEnabled()
{
    // Start with no image chosen could only say "File Format error !!!".
    context_.ui.startButton->setEnabled(context_.processor.canStart(Processor::Operation::Download) &&
                                        !chosenFile_.isEmpty() && !lockedAfterSuccess_);
}

}  // namespace korvane
