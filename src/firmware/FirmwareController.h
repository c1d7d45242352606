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

private:
    AppContext& ctx_;
};

}  // namespace korvane
