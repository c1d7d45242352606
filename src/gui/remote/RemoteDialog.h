#pragma once
// The "Remote control" dialog: the address and port to listen on (this machine's
// own addresses and loopback; never every address), the switch, and while it is on
// the address to open with its token, its QR code, and which remote is connected
// or blocked. Switching off closes every remote's connection at once. Not modal:
// the window stays usable while it shows.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace korvane {

class RemoteServer;

class RemoteDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 8731;

    RemoteDialog(RemoteServer& server, QWidget* parent);

    // The addresses offered: this machine's IPv4 addresses other than loopback
    // first (a phone reaches those), then 127.0.0.1.
    static QStringList offeredAddresses();

private:
    void toggle();
    void showState();
    void showQrCode(const QString& url);

    RemoteServer& server_;
    QComboBox* addressBox_;
    QSpinBox* portBox_;
    QPushButton* switchButton_;
    QLabel* urlLabel_;
    QLabel* qrLabel_;
    QLabel* statusLabel_;
};

}  // namespace korvane
