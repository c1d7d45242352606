#pragma once
// The "Firmware update" page: choosing and checking an image, and the download engine.

#include "core/firmware/DownloadPackets.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace korvane {

struct AppContext;

class FirmwareController : public QObject {
    Q_OBJECT
public:
    explicit FirmwareController(AppContext& ctx);

    // "...": picks a file, loads it into FirmwareImage and shows its date, size and checksum.
    void BtnLoadClick();
    // Refreshes the date, size and checksum labels and ImageChecksum.
    void ShowImageInfo();
    // Start: checks the chosen file, reloads it and starts the download in its flow.
    void ProgBtnClick();
    // Starts a download in a flow: sends its first packet.
    void StartDownload(firmware::DownloadFlow flow);

    // Runs once at Start and once for each envelope received while a download runs.
    void DownloadStep();
    // Sends the next data block; true once the image end is reached.
    bool SendDataBlock(std::uint32_t packetCode);

    // No envelope answered the last packet within its time (DownloadTimeoutMs, or
    // FinalAnswerTimeoutMs for the end and commit packets): the download ends.
    void DownloadTimeout();
    // The link closed while the tool runs: by the user (lost = false) or because it
    // was lost (the USB device went away); a running download ends.
    void LinkClosed(bool lost);

    // How long a packet waits for its answer: the end packet and the commit packet
    // longer, since the processor may write its flash before it answers.
    static constexpr int DownloadTimeoutMs = 5000;
    static constexpr int FinalAnswerTimeoutMs = 30000;
    const QTimer& downloadTimer() const { return downloadTimer_; }
    std::uint32_t imageChecksum() const { return imageChecksum_; }

private:
    enum class ImageLoad { Loaded, Unreadable, TooLarge };
    // Reads the chosen file whole into FirmwareImage. When it cannot be read, error
    // holds the system's message; an image larger than the packets carry is refused
    // before it is read, with a message that names its size.
    ImageLoad loadImage(QString& error);
    void sendPacket(int answerWithinMs = DownloadTimeoutMs);
    void showProgress();
    void showFullProgress();
    // Moves the progress to a position in image bytes.
    void setProgress(std::int64_t bytes);
    std::uint8_t* packet();
    const std::uint8_t* answer() const;
    std::uint32_t imageSize() const;
    // A successful download: ends it, sends the finish packet, shows "Process Done!!"
    // and closes a TCP link.
    void succeed();
    void reportChecksumError();
    // Ends the download; Start is enabled again when asked and a link is open.
    void endDownload(bool enableStart);

    AppContext& ctx_;
    QTimer downloadTimer_;
    QString chosenFile_;
    std::uint32_t imageChecksum_ = 0;
    std::uint32_t downloadStartTick_ = 0;
    // The progress range and position in image bytes; ProgressBar2 shows them.
    firmware::ProgressRange progress_;
    std::int64_t progressPosition_ = 0;
    std::uint8_t boardMask_ = 0;
    int boardProbeCount_ = 0;
};

}  // namespace korvane
