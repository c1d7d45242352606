/*
 * Lets the user choose a listening address and port, switch the remote server on or off, and see
 * its page address, QR code and connection state. The constructor builds the widgets and connects
 * the server's running, controller and blocked signals to showState, which redraws the whole
 * dialog from the server each time. toggle only asks the server to start or stop, and the widgets
 * then follow through those signals. The one exception is a failed start: toggle writes that
 * failure into the status label itself.
 */
#include "gui/remote/RemoteDialog.h"

#include "core/link/IpAddress.h"
#include "core/remote/QrCode.h"
#include "core/remote/RemoteServer.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Pixels per module and the quiet zone around the code, in modules.
constexpr int ModulePixels = 5;
constexpr int QuietModules = 4;

}  // namespace

// Every child widget is parented to the dialog, so Qt deletes them with it.
RemoteDialog::RemoteDialog(RemoteServer& server, QWidget* parent)
    : QDialog(parent), server_(server), addressBox_(new QComboBox(this)), portBox_(new QSpinBox(this)),
      switchButton_(new QPushButton(this)), urlLabel_(new QLabel(this)), qrLabel_(new QLabel(this)),
      statusLabel_(new QLabel(this))
{
    setObjectName(QStringLiteral("remoteDialog"));
    setWindowTitle(QStringLiteral("Remote control"));
    addressBox_->setObjectName(QStringLiteral("remoteAddressBox"));
    addressBox_->addItems(offeredAddresses());
    addressBox_->setToolTip(QStringLiteral("The address of this machine that the phone or tablet reaches"));
    portBox_->setObjectName(QStringLiteral("remotePortBox"));
    // Any value from 0 to 65535 fits quint16, so the cast in toggle cannot wrap.
    portBox_->setRange(0, 65535);  // 0: a free port, chosen when switched on
    portBox_->setValue(DefaultPort);
    switchButton_->setObjectName(QStringLiteral("remoteSwitchButton"));
    urlLabel_->setObjectName(QStringLiteral("remoteUrlLabel"));
    urlLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    urlLabel_->setWordWrap(true);
    qrLabel_->setObjectName(QStringLiteral("remoteQrLabel"));
    qrLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setObjectName(QStringLiteral("remoteStatusLabel"));
    statusLabel_->setWordWrap(true);

    auto* where = new QFormLayout;
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(addressBox_, 1);
    addressRow->addWidget(new QLabel(QStringLiteral("Port"), this));
    addressRow->addWidget(portBox_);
    where->addRow(QStringLiteral("Address"), addressRow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(where);
    layout->addWidget(switchButton_);
    layout->addWidget(urlLabel_);
    layout->addWidget(qrLabel_);
    layout->addWidget(statusLabel_);
    auto* risk = new QLabel(QStringLiteral("Plain HTTP: anyone on this network who sees the address can use it. "
                                           "Use a trusted network and switch off when done."),
                            this);
    risk->setWordWrap(true);
    layout->addWidget(risk);

    // toggle leaves the widgets alone. They change only when the server reports a change through
    // the signals below.
    connect(switchButton_, &QPushButton::clicked, this, &RemoteDialog::toggle);
    connect(&server, &RemoteServer::runningChanged, this, &RemoteDialog::showState);
    connect(&server, &RemoteServer::controllerChanged, this, &RemoteDialog::showState);
    connect(&server, &RemoteServer::blockedChanged, this, &RemoteDialog::showState);
    // Called once here so the dialog is correct on first show, including when the server is
    // already running.
    showState();
}

// Loopback is always appended last. The list is never empty, and the box starts on the first
// network address when there is one.
QStringList RemoteDialog::offeredAddresses()
{
    QStringList addresses;
    for (const std::string& address : localIpv4Addresses())
        addresses << QString::fromStdString(address);
    addresses << QStringLiteral("127.0.0.1");
    return addresses;
}

// When running, only stops; otherwise starts with the chosen text and port.
void RemoteDialog::toggle()
{
    if (server_.isRunning()) {
        server_.stop();
        return;
    }
    // A failed start shows the server's reason in the status label.
    if (!server_.start(addressBox_->currentText(), quint16(portBox_->value())))
        statusLabel_->setText(QStringLiteral("Remote control could not start: %1").arg(server_.errorString()));
}

void RemoteDialog::showState()
{
    const bool on = server_.isRunning();
    switchButton_->setText(on ? QStringLiteral("Switch off") : QStringLiteral("Switch on"));
    addressBox_->setEnabled(!on);
    portBox_->setEnabled(!on);
    // The server's values replace the user's, so a port of 0 turns into the port actually taken.
    if (on) {
        // The address chosen, and the port the server really took.
        addressBox_->setCurrentText(server_.address());
        portBox_->setValue(server_.port());
    }
    const QString url = server_.pageUrl();
    urlLabel_->setText(on ? QStringLiteral("Open on the phone or tablet:\n%1").arg(url) : QString());
    // An empty address clears the QR image.
    showQrCode(url);
    if (!on) {
        statusLabel_->setText(QStringLiteral("Remote control is off."));
        return;
    }
    // An empty controller string means no remote is connected.
    QString status = server_.controller().isEmpty()
                         ? QStringLiteral("No remote is connected.")
                         : QStringLiteral("Remote connected: %1").arg(server_.controller());
    const QStringList blocked = server_.blockedAddresses();
    if (!blocked.isEmpty())
        status += QStringLiteral("\nBlocked after five wrong tokens: %1").arg(blocked.join(QStringLiteral(", ")));
    statusLabel_->setText(status);
}

// The image side is (size + 2 × 4) × 5 pixels, so a 21-module code gives (21 + 8) × 5 = 145.
// Module (x, y) is filled at ((x + 4) × 5, (y + 4) × 5), which leaves a white margin of 4 modules
// on every side. No code, from an empty address or a failed encoding, clears the label.
void RemoteDialog::showQrCode(const QString& url)
{
    const std::optional<QrCode> code = url.isEmpty() ? std::nullopt : encodeQrCode(url.toUtf8());
    if (!code) {
        qrLabel_->clear();
        return;
    }
    const int side = (code->size + 2 * QuietModules) * ModulePixels;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->size; ++y)
        for (int x = 0; x < code->size; ++x)
            if (code->isDark(x, y))
                painter.fillRect((x + QuietModules) * ModulePixels, (y + QuietModules) * ModulePixels, ModulePixels,
                                 ModulePixels, Qt::black);
    // The painter must finish with the image before it is copied into a pixmap.
    painter.end();
    qrLabel_->setPixmap(QPixmap::fromImage(image));
}

}  // namespace korvane
