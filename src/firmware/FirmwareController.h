#pragma once
// The "Firmware update" page: choosing and checking an image, and the download engine.

#include <QObject>

namespace korvane {

struct AppContext;

class FirmwareController : public QObject {
    Q_OBJECT
public:
    explicit FirmwareController(AppContext& ctx);

    // Runs for each envelope received while a download runs.
    void DownloadStep();
    // The link closed while the tool runs: by the user (lost = false) or because it
    // was lost (the USB device went away); a running download ends.
    void LinkClosed(bool lost);

private:
    AppContext& ctx_;
};

}  // namespace korvane
