#pragma once
// The "Firmware update" page: choosing an image ("..."), its date, size and
// checksum, Start with the checks it makes, and the download's progress and result.
//
// Start takes input while an image has been chosen, a link that carries downloads
// is open and no operation runs. After a success in the standard or prefix flow it
// stays out of use until a link opens again; over TCP the success closes the link.

#include "core/firmware/DownloadEngine.h"
#include "gui/binders/BindingContext.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace korvane {

class FirmwareBinder : public QObject {
    Q_OBJECT
public:
    explicit FirmwareBinder(BindingContext& context);

    // How often the page shows a running download's progress at most. A frame is
    // screen time, not protocol time, so it runs on a real timer.
    static constexpr int ProgressFrameMs = 40;

private:
    void choose();
    void start();
    void showImageInfo(const FirmwareImage& image);
    void showProgress(const DownloadProgress& progress);
    void progressChanged(const DownloadProgress& progress);
    void showLatestProgress();
    void downloadFinished(const DownloadResult& result);
    void updateEnabled();
    void showFileBoxReadOnly();
    void showToolTips();

    BindingContext& context_;
    QString chosenFile_;
    bool lockedAfterSuccess_ = false;
    // A running download's newest progress not shown yet, and the frame that paces
    // what is shown.
    std::optional<DownloadProgress> latestProgress_;
    QTimer progressFrame_;
};

}  // namespace korvane
