// The "Remote control" dialog of the window: switched on it shows the address to
// open with its token, the address's QR code and who is connected; switched off it
// closes the remote's connection at once. Loopback only.

#include "core/remote/RemoteServer.h"
#include "gui/remote/RemoteDialog.h"
#include "support/core/RemoteHttpClient.h"
#include "support/gui/TestWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(RemoteDialog, ShowsTheAddressItsQrCodeAndTheRemoteAndSwitchingOffClosesIt)
{
    TestWindow w;
    auto* open = w.find<QPushButton>("remoteControlButton");
    ASSERT_TRUE(open);
    // The tool tip has to name the shortcut.
    EXPECT_TRUE(open->toolTip().contains(QStringLiteral("Ctrl+Shift+M")));
    open->click();
    auto* dialog = w.find<RemoteDialog>("remoteDialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // Non-modal, so the window stays usable while the dialog is open.
    EXPECT_FALSE(dialog->isModal());

    auto* address = dialog->findChild<QComboBox*>(QStringLiteral("remoteAddressBox"));
    auto* port = dialog->findChild<QSpinBox*>(QStringLiteral("remotePortBox"));
    auto* switchButton = dialog->findChild<QPushButton*>(QStringLiteral("remoteSwitchButton"));
    auto* url = dialog->findChild<QLabel*>(QStringLiteral("remoteUrlLabel"));
    auto* qr = dialog->findChild<QLabel*>(QStringLiteral("remoteQrLabel"));
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("remoteStatusLabel"));
    EXPECT_FALSE(address->findText(QStringLiteral("0.0.0.0")) >= 0) << "every address is never offered";
    // Loopback must be the last entry in the address list.
    EXPECT_EQ(address->itemText(address->count() - 1), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(status->text(), QStringLiteral("Remote control is off."));
    EXPECT_FALSE(w.window().remoteServer().isRunning()) << "off until switched on";

    address->setCurrentIndex(address->findText(QStringLiteral("127.0.0.1")));
    port->setValue(0);
    switchButton->click();
    RemoteServer& server = w.window().remoteServer();
    ASSERT_TRUE(server.isRunning()) << status->text().toStdString();
    EXPECT_TRUE(url->text().contains(server.pageUrl()));
    EXPECT_EQ(port->value(), server.port());
    ASSERT_FALSE(qr->pixmap().isNull());
    // A version 2 QR code is 25 modules wide, and 25 × 5 = 125 pixels sets the lower bound.
    EXPECT_GE(qr->pixmap().width(), 25 * 5) << "a QR code of the address, at least version 2";
    EXPECT_EQ(status->text(), QStringLiteral("No remote is connected."));
    EXPECT_EQ(switchButton->text(), QStringLiteral("Switch off"));

    RemoteConnection channel(server.port());
    // The token is read from the page address's query, just as a remote would find it.
    const QString token = QUrlQuery(QUrl(server.pageUrl())).queryItemValue(QStringLiteral("token"));
    channel.send(getRequest("/api/events?token=" + token.toLatin1()));
    // Waits for the first block ending in a blank line, by which point the dialog has seen the
    // peer.
    ASSERT_TRUE(channel.waitFor("\n\n"));
    EXPECT_EQ(status->text(), QStringLiteral("Remote connected: 127.0.0.1"));

    // The old address is kept so its token can be compared after switching on again.
    const QString oldUrl = server.pageUrl();
    switchButton->click();
    // Switching off must drop the open connection within 2 s, not just stop listening.
    EXPECT_TRUE(channel.waitClosed(2000));
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(status->text(), QStringLiteral("Remote control is off."));
    EXPECT_TRUE(url->text().isEmpty());
    EXPECT_TRUE(qr->pixmap().isNull());

    switchButton->click();
    ASSERT_TRUE(server.isRunning());
    // section() takes everything after "token=", so only the tokens are compared.
    EXPECT_NE(server.pageUrl().section(QStringLiteral("token="), 1), oldUrl.section(QStringLiteral("token="), 1))
        << "a fresh token each time it is switched on";
    // The whole round was done without any message box.
    EXPECT_TRUE(w.dialogs.messages.empty());
}

}  // namespace
}  // namespace korvane::test
