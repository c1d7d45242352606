#include "firmware/FirmwareController.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/Clock.h"
#include "core/texts/DefaultTexts.h"
#include "app/Localisation.h"
#include "link/LinkController.h"
#include "ui/Dialogs.h"
#include "ui/Events.h"
#include "ui_TForm1.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPalette>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvane {

using firmware::DownloadFlow;
using firmware::StepAction;

namespace {

// The bar colour tells the user which flow runs.
QColor flowColour(DownloadFlow flow)
{
    switch (flow) {
    case DownloadFlow::Standard:
        return QColor(0, 0, 255);
    case DownloadFlow::Prefix:
        return QColor(255, 255, 0);
    case DownloadFlow::LargeImage:
        return QColor(255, 0, 0);
    }
    return QColor(0, 0, 255);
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

}  // namespace

FirmwareController::FirmwareController(AppContext& ctx) : ctx_(ctx)
{
    downloadTimer_.setObjectName(QStringLiteral("DownloadTimer"));
    downloadTimer_.setSingleShot(true);
    downloadTimer_.setInterval(DownloadTimeoutMs);

    // The bar's range as the form sets it, until Start sets the range of an image.
    const auto* bar = ctx.ui.ProgressBar2;
    progress_ = {bar->minimum(), bar->maximum(), 0};
    progressPosition_ = bar->value();

    onEvent(ctx.ui.BtnLoad, &QPushButton::clicked, this, ctx.dialogs, [this] { BtnLoadClick(); });
    onEvent(ctx.ui.ProgBtn, &QPushButton::clicked, this, ctx.dialogs, [this] { ProgBtnClick(); });
    onEvent(&downloadTimer_, &QTimer::timeout, this, ctx.dialogs, [this] { DownloadTimeout(); });
}

// ---- Image loading and checks ----

FirmwareController::ImageLoad FirmwareController::loadImage(QString& error)
{
    auto& image = ctx_.state.FirmwareImage;
    std::vector<std::uint8_t>().swap(image);  // the old image's memory goes before the new one is read
    ctx_.state.FirmwareReadPos = 0;
    // Qt words the failure to open a folder its own way; the user sees the
    // system's message for every failure, so use it here too.
    if (QFileInfo(chosenFile_).isDir()) {
        error = QString::fromLocal8Bit(std::strerror(EISDIR));
        return ImageLoad::Unreadable;
    }
    QFile file(chosenFile_);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return ImageLoad::Unreadable;
    }
    const auto tooLarge = [&error](std::uint64_t size) {
        error = QStringLiteral("Firmware image too large: %1 bytes (at most %2 bytes can be downloaded)")
                    .arg(size)
                    .arg(firmware::MaximumImageSize);
        return ImageLoad::TooLarge;
    };
    // The file is read straight into the image, so it is held in memory once. A
    // file's size is known before it is read; a sequential device is read in
    // chunks to its end.
    constexpr std::size_t ChunkSize = 64 * 1024;
    const qint64 known = file.isSequential() ? 0 : file.size();
    if (std::uint64_t(known) > firmware::MaximumImageSize)
        return tooLarge(std::uint64_t(known));
    image.resize(std::size_t(known));
    std::size_t filled = 0;
    for (;;) {
        if (filled == image.size()) {
            if (!file.isSequential())
                break;
            if (filled > firmware::MaximumImageSize) {
                std::vector<std::uint8_t>().swap(image);
                return tooLarge(filled);
            }
            image.resize(filled + ChunkSize);
        }
        const qint64 read = file.read(reinterpret_cast<char*>(image.data() + filled), qint64(image.size() - filled));
        if (read < 0) {
            std::vector<std::uint8_t>().swap(image);
            error = file.errorString();
            return ImageLoad::Unreadable;
        }
        if (read == 0)
            break;
        filled += std::size_t(read);
    }
    image.resize(filled);
    return ImageLoad::Loaded;
}

void FirmwareController::BtnLoadClick()
{
    const auto chosen = ctx_.dialogs.openFile(FileDialogOptions{});
    if (!chosen)
        return;
    chosenFile_ = *chosen;
    QString error;
    if (loadImage(error) != ImageLoad::Loaded)
        throw std::runtime_error(error.toStdString());  // shown in the default error box
    ctx_.ui.FileLabel->setText(chosenFile_);
    ShowImageInfo();
}

void FirmwareController::ShowImageInfo()
{
    const QFileInfo entry(chosenFile_);
    if (!entry.exists()) {
        ctx_.ui.DateLabel->setText(QString());
        ctx_.ui.SizeLabel->setText(QString());
        return;
    }
    // Files and folders are the entries whose date and size are shown; anything
    // else found under the name keeps the labels as they are.
    if (entry.isFile() || entry.isDir()) {
        ctx_.ui.DateLabel->setText(fileDateText(entry.lastModified()));
        ctx_.ui.SizeLabel->setText(QString::number(entry.size()));
    }
    imageChecksum_ = firmware::imageChecksum(ctx_.state.FirmwareImage);
    ctx_.ui.CksLabel->setText(QString::fromStdString(firmware::checksumText(imageChecksum_)));
}

void FirmwareController::ProgBtnClick()
{
    const QString fileName = QFileInfo(chosenFile_).fileName();
    const auto dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot).toUpper();
    if (extension != QLatin1String(".BIN")) {
        ctx_.dialogs.plainMessage(QStringLiteral("File Format error !!!"));
        return;
    }

    // The image sent is the file as it is now, not as it was when it was chosen.
    QString error;
    switch (loadImage(error)) {
    case ImageLoad::Loaded:
        break;
    case ImageLoad::TooLarge:
        ctx_.dialogs.plainMessage(error);
        return;
    case ImageLoad::Unreadable:
        ctx_.dialogs.plainMessage(QStringLiteral("Failed to load  File !!!"));
        return;
    }
    ShowImageInfo();

    // The range reaches a tenth beyond both ends, so the bar never looks empty or
    // full while blocks are still being sent. Position 0 first: it lies inside both
    // the old and the new range.
    progress_ = firmware::progressRange(ctx_.state.FirmwareImage.size());
    progressPosition_ = 0;
    ctx_.ui.ProgressBar2->setValue(0);
    ctx_.ui.ProgressBar2->setMaximum(progress_.barValue(progress_.maximum));
    ctx_.ui.ProgressBar2->setMinimum(progress_.barValue(progress_.minimum));

    if (ctx_.state.FirmwareImage.size() < firmware::MinimumImageSize) {
        ctx_.dialogs.plainMessage(QStringLiteral("File not correct!!!"));
        return;
    }
    StartDownload(firmware::chooseFlow(ctx_.state.FirmwareImage.size(), fileName.toStdString()));
}

// ---- Download engine ----

void FirmwareController::StartDownload(DownloadFlow flow)
{
    QPalette palette = ctx_.ui.ProgressBar2->palette();
    palette.setColor(QPalette::Highlight, flowColour(flow));
    ctx_.ui.ProgressBar2->setPalette(palette);

    ctx_.state.DownloadState = firmware::firstDownloadState(flow);
    ctx_.ui.ProgBtn->setEnabled(false);
    ctx_.ui.ProgBtn->setText(QStringLiteral("Downloading"));
    downloadStartTick_ = ctx_.clock.tickMs();
    ctx_.state.ReplyStep = ReplyStepIdle;
    DownloadStep();
}

std::uint8_t* FirmwareController::packet()
{
    return ctx_.state.SendEnvelope.data() + 1;  // download packets always start at byte 1
}

const std::uint8_t* FirmwareController::answer() const
{
    return ctx_.state.ReceivedEnvelope.data() + 1;
}

std::uint32_t FirmwareController::imageSize() const
{
    return static_cast<std::uint32_t>(ctx_.state.FirmwareImage.size());
}

void FirmwareController::sendPacket(int answerWithinMs)
{
    ctx_.link->SendDownloadPacket();
    // Each packet of a running download waits for an answer; the finish packet of a
    // download that has ended waits for nothing.
    if (ctx_.state.DownloadState != 0)
        downloadTimer_.start(answerWithinMs);
}

bool FirmwareController::SendDataBlock(std::uint32_t packetCode)
{
    auto& readPos = ctx_.state.FirmwareReadPos;
    readPos += firmware::putDataPacket(packet(), packetCode, ctx_.state.FirmwareImage, readPos);
    sendPacket();
    return readPos == ctx_.state.FirmwareImage.size();
}

void FirmwareController::setProgress(std::int64_t bytes)
{
    // As the bar itself does, a position outside the range is ignored.
    if (bytes < progress_.minimum || bytes > progress_.maximum)
        return;
    progressPosition_ = bytes;
    ctx_.ui.ProgressBar2->setValue(progress_.barValue(bytes));
}

void FirmwareController::showProgress()
{
    const int percent = firmware::progressPercent(progressPosition_, progress_.minimum, progress_.maximum);
    ctx_.ui.PLabel->setText(QString::number(percent) + QStringLiteral(" %"));
}

void FirmwareController::showFullProgress()
{
    ctx_.ui.PLabel->setText(QStringLiteral("100 %"));
    setProgress(progress_.maximum);
}

void FirmwareController::reportChecksumError()
{
    const auto reported = firmware::getU16(answer(), firmware::AnswerOffset);
    ctx_.dialogs.errorBox(QStringLiteral("Process Error!!") + QString::fromStdString(firmware::hex16(reported)));
}

void FirmwareController::succeed()
{
    // The download ends, and the finish packet goes out, before the box shows: a
    // processor that restarts with its new firmware while the box is open (a USB
    // device that goes away) then neither misses the finish packet nor turns the
    // success into a lost link.
    const auto seconds = firmware::elapsedSeconds(ctx_.clock.tickMs(), downloadStartTick_);
    ctx_.state.DownloadState = 0;
    downloadTimer_.stop();
    ctx_.ui.ProgBtn->setText(QStringLiteral("Start"));
    firmware::putControlPacket(packet(), firmware::code::Finish);
    sendPacket();
    ctx_.dialogs.informationBox(QStringLiteral("Process Done!! [ %1s ]").arg(seconds));
    // A TCP link is closed once the processor has its new firmware; a USB link stays open.
    if (ctx_.ui.RBTCP->isChecked() && ctx_.state.LinkOpen)
        ctx_.link->CNTBTNClick();
}

void FirmwareController::endDownload(bool enableStart)
{
    ctx_.state.DownloadState = 0;
    // Start needs an open link: after a success that closed the TCP link it waits
    // until a link opens again.
    if (enableStart && ctx_.state.LinkOpen)
        ctx_.ui.ProgBtn->setEnabled(true);
    ctx_.ui.ProgBtn->setText(QStringLiteral("Start"));
}

void FirmwareController::DownloadStep()
{
    // An envelope arrived (or Start runs): the packet it answers is no longer overdue.
    downloadTimer_.stop();

    const auto* row = firmware::findDownloadState(ctx_.state.DownloadState);
    if (!row)
        return;
    auto& state = ctx_.state.DownloadState;
    // The standard and prefix flows compare the reported 16 bits with the lower half
    // of the byte sum.
    const auto checksum16Matches = [this] {
        return firmware::getU16(answer(), firmware::AnswerOffset) == static_cast<std::uint16_t>(imageChecksum_);
    };

    switch (row->action) {
    case StepAction::SendStart:
        firmware::putControlPacket(packet(), row->packetCode, imageSize());
        sendPacket();
        ++state;
        setProgress(0);
        showProgress();
        break;

    case StepAction::SendData: {
        const bool imageEnd = SendDataBlock(row->packetCode);
        setProgress(static_cast<std::int64_t>(ctx_.state.FirmwareReadPos));
        showProgress();
        if (imageEnd)
            ++state;
        break;
    }

    case StepAction::SendEnd:
        firmware::putControlPacket(packet(), row->packetCode, imageSize());
        sendPacket(FinalAnswerTimeoutMs);
        ++state;
        break;

    case StepAction::CheckCommit:
        if (checksum16Matches()) {
            ++state;
            firmware::putCommitPacket(packet(), imageSize(), imageChecksum_);
            sendPacket(FinalAnswerTimeoutMs);
        } else {
            reportChecksumError();
            endDownload(true);
        }
        showFullProgress();
        break;

    case StepAction::Done:
        // Success: Start stays disabled until a link opens again.
        succeed();
        break;

    case StepAction::CheckFinish:
        showFullProgress();
        ctx_.ui.ProgBtn->setText(QStringLiteral("Start"));
        if (checksum16Matches()) {
            succeed();
        } else {
            reportChecksumError();
            endDownload(true);
        }
        break;

    case StepAction::SendProbe:
        firmware::putControlPacket(packet(), row->packetCode);
        sendPacket();
        ++state;
        boardProbeCount_ = 0;
        break;

    case StepAction::ProbeAnswer: {
        const std::uint8_t boards = answer()[firmware::AnswerOffset];
        if (boards == 0) {
            ++boardProbeCount_;
            if (boardProbeCount_ < firmware::BoardProbeTries) {
                ctx_.clock.sleepMs(firmware::BoardProbePauseMs);
                firmware::putControlPacket(packet(), firmware::code::BoardProbe);
                sendPacket();
            } else {
                ctx_.dialogs.errorBox(QStringLiteral("Board not found!!"));
                setProgress(progress_.minimum);
                endDownload(true);
            }
        } else {
            setProgress(0);
            showProgress();
            firmware::putControlPacket(packet(), row->packetCode, imageSize());
            sendPacket();
            ++state;
            boardMask_ = boards;
        }
        break;
    }

    case StepAction::CheckBoards:
        showFullProgress();
        if (firmware::boardChecksumsMatch(answer(), boardMask_, imageChecksum_)) {
            succeed();
        } else {
            reportChecksumError();
        }
        endDownload(true);
        break;
    }

    if (state == 0)
        downloadTimer_.stop();
}

void FirmwareController::DownloadTimeout()
{
    if (ctx_.state.DownloadState == 0)
        return;
    // The download ends before the message shows, so an envelope that arrives late
    // while the box is open is not taken as an answer.
    ctx_.state.DownloadState = 0;
    downloadTimer_.stop();
    ctx_.dialogs.errorBox(ctx_.texts->uiString(uitext::CommunicationError));
    endDownload(true);
}

void FirmwareController::LinkClosed(bool lost)
{
    if (ctx_.state.DownloadState == 0)
        return;
    // Closing the link has already disabled Start; it is enabled again when a link opens.
    endDownload(false);
    downloadTimer_.stop();
    if (lost)
        ctx_.dialogs.errorBox(ctx_.texts->uiString(uitext::CommunicationError));
}

}  // namespace korvane
