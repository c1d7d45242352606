// The link remembered between runs: a window made with the same user settings file
// as an earlier one comes up with the link that one last opened, as if the user had
// picked it, and opens nothing; a settings file that is missing, damaged or holds
// values the window cannot use gives the defaults; USB mode is taken only for a
// remembered USB link, and another instance holding it is said once.

#include "WindowTestSupport.h"

#include "core/link/UsbModeLock.h"
#include "support/core/TestFiles.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <optional>

namespace korvane::test {
namespace {

// A link opened with Connect in the first window: its kind and the text typed for it.
struct Opened {
    LinkKind kind;
    const char* text = "";
};

// Selects the link, types its text, connects, and closes again once it is open.
void openAndClose(TestWindow& w, const Opened& link)
{
    auto& ui = w.ui();
    if (link.kind == LinkKind::Serial) {
        ui.serialRadio->click();
        ui.serialPortBox->setEditText(QString::fromLatin1(link.text));
        ui.connectButton->click();
        w.clock.advance(100);
    } else if (link.kind == LinkKind::Tcp) {
        w.fakes.nextConnect = TcpSocket::ConnectState::Connected;
        ui.tcpRadio->click();
        ui.addressBox->setText(QString::fromLatin1(link.text));
        ui.connectButton->click();
    } else {
        w.fakes.hid.plugInProcessor();
        ui.usbRadio->click();
        ASSERT_TRUE(ui.connectButton->isEnabled());
        ui.connectButton->click();
    }
    ASSERT_TRUE(processEventsUntil([&] { return w.processor().isOpen(); }));
    ui.connectButton->click();
    ASSERT_FALSE(w.processor().isOpen());
}

bool usbModeTaken(TestWindow& w)
{
    return UsbModeLock(w.tempDir.path().toStdString()).heldElsewhere();
}

bool firmwarePageShown(TestWindow& w)
{
    return w.ui().pages->isTabVisible(w.ui().pages->indexOf(w.ui().firmwarePage));
}

// The name of the radio button that selects kind.
std::string radioFor(LinkKind kind)
{
    switch (kind) {
    case LinkKind::Serial: return "serialRadio";
    case LinkKind::Usb: return "usbRadio";
    case LinkKind::Tcp: return "tcpRadio";
    }
    return {};
}

std::string checkedRadio(TestWindow& w)
{
    for (QRadioButton* radio : {w.ui().serialRadio, w.ui().tcpRadio, w.ui().usbRadio})
        if (radio->isChecked())
            return radio->objectName().toStdString();
    return "none";
}

TestWindow::Options withSettings(const QString& file)
{
    TestWindow::Options options;
    options.userSettingsFile = file;
    return options;
}

// The fake transports list /dev/ttyFAKE0 and /dev/ttyFAKE1; the second is selected
// when nothing else is. Each case opens its links in a first window, then makes a
// second window on the same settings file with a processor plugged in.
TEST(RememberedLink, ASecondWindowComesUpWithTheLinkTheFirstOpenedAndOpensNothing)
{
    struct Case {
        const char* name;
        std::vector<Opened> opened;
        LinkKind kind;
        const char* port;
        const char* address;
    };
    const Case cases[] = {
        {"serial, a listed port", {{LinkKind::Serial, "/dev/ttyFAKE0"}}, LinkKind::Serial, "/dev/ttyFAKE0",
         "192.168.0.100"},
        {"serial, a typed path", {{LinkKind::Serial, "/dev/pts/7"}}, LinkKind::Serial, "/dev/pts/7", "192.168.0.100"},
        {"tcp after serial",
         {{LinkKind::Serial, "/dev/ttyFAKE0"}, {LinkKind::Tcp, "127.0.0.1:7010"}},
         LinkKind::Tcp,
         "/dev/ttyFAKE0",
         "127.0.0.1:7010"},
        {"usb after tcp", {{LinkKind::Tcp, "127.0.0.1:7011"}, {LinkKind::Usb}}, LinkKind::Usb, "/dev/ttyFAKE1",
         "127.0.0.1:7011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir user;
        const TestWindow::Options options = withSettings(user.filePath(QStringLiteral("korvane-align.conf")));
        {
            TestWindow first(options);
            QCoreApplication::processEvents();  // the port list
            for (const Opened& link : c.opened)
                ASSERT_NO_FATAL_FAILURE(openAndClose(first, link));
            for (const char* ini : {"UI.INI", "SYSTEM.INI"}) {
                const QString text = QString::fromStdString(readTestFile(first.tempDir.filePath(QLatin1String(ini))));
                EXPECT_FALSE(text.contains(QStringLiteral("FAKE0")) || text.contains(QStringLiteral("pts/7")) ||
                             text.contains(QStringLiteral("127.0.0.1")) || text.contains(QStringLiteral("kind")))
                    << ini;
            }
        }

        TestWindow second(options);
        FakeHidEntry& processor = second.fakes.hid.plugInProcessor();
        QCoreApplication::processEvents();  // the port list and the first look at the devices
        auto& ui = second.ui();
        EXPECT_EQ(checkedRadio(second), radioFor(c.kind));
        const QString port = QString::fromLatin1(c.port);
        EXPECT_EQ(ui.serialPortBox->currentText(), port);
        if (ui.serialPortBox->findText(port) >= 0)
            EXPECT_EQ(ui.serialPortBox->currentIndex(), ui.serialPortBox->findText(port)) << "selected in the list";
        EXPECT_EQ(ui.addressBox->text(), QString::fromLatin1(c.address));
        // As if the user had picked it: only USB takes USB mode.
        EXPECT_EQ(usbModeTaken(second), c.kind == LinkKind::Usb);
        EXPECT_EQ(ui.addressBox->isEnabled(), c.kind == LinkKind::Tcp);
        EXPECT_EQ(firmwarePageShown(second), c.kind != LinkKind::Serial);
        EXPECT_TRUE(ui.connectButton->isEnabled());
        // Nothing opened by itself.
        second.clock.advance(5000);
        QCoreApplication::processEvents();
        EXPECT_EQ(second.processor().linkState(), DeviceLink::State::Closed);
        EXPECT_EQ(second.fakes.serialPorts, 0);
        EXPECT_TRUE(second.fakes.connects.empty());
        EXPECT_FALSE(processor.claimed);
        EXPECT_TRUE(second.dialogs.messages.empty());
    }
}

// Whatever cannot be read or used gives what the window always started with: USB
// selected without USB mode taken, the default address, the second port.
TEST(RememberedLink, AMissingDamagedOrUnusableSettingsFileGivesTheDefaults)
{
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // nothing: no file
        LinkKind kind = LinkKind::Usb;
    };
    const Case cases[] = {
        {"no file", std::nullopt},
        {"empty", ""},
        {"binary garbage", std::string("\0\xff\x80[link]\nkind=\xfe\xff\x01tcp\naddress=\0\x81\n", 33)},
        {"unknown kind, empty texts", "[link]\nkind=bluetooth\nserialPort=\naddress=\n"},
        {"an address that names none", "[link]\nkind=tcp\naddress=127.0.1\n", LinkKind::Tcp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir user;
        const QString file = user.filePath(QStringLiteral("korvane-align.conf"));
        if (c.contents)
            writeTestFile(file, *c.contents);
        TestWindow w(withSettings(file));
        QCoreApplication::processEvents();
        EXPECT_EQ(checkedRadio(w), radioFor(c.kind));
        EXPECT_EQ(w.ui().addressBox->text(), "192.168.0.100");
        EXPECT_EQ(w.ui().serialPortBox->currentText(), "/dev/ttyFAKE1");
        EXPECT_TRUE(w.ui().addressBox->isEnabled());
        EXPECT_TRUE(firmwarePageShown(w));
        EXPECT_FALSE(usbModeTaken(w));
        EXPECT_TRUE(w.dialogs.messages.empty());
    }

    // A folder where the file should be.
    QTemporaryDir user;
    ASSERT_TRUE(QDir(user.path()).mkdir(QStringLiteral("korvane-align.conf")));
    TestWindow w(withSettings(user.filePath(QStringLiteral("korvane-align.conf"))));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.ui().usbRadio->isChecked());
    EXPECT_EQ(w.ui().addressBox->text(), "192.168.0.100");
    EXPECT_FALSE(usbModeTaken(w));
}

// Two windows on one settings file and one USB mode lock, USB remembered: the first
// takes USB mode, the second falls back to the serial link as a click on USB would,
// and says so once, when the event loop first runs (after its first paint). Its
// fallback is not remembered.
TEST(RememberedLink, ARememberedUsbLinkWhileAnotherWindowHasUsbModeFallsBackToSerialWithOneMessage)
{
    QTemporaryDir user;
    QTemporaryDir lockFolder;
    const QString file = writeTestFile(user.filePath(QStringLiteral("korvane-align.conf")), std::string("[link]\nkind=usb\n"));
    TestWindow::Options options = withSettings(file);
    options.usbLockFolder = lockFolder.path();
    auto first = std::make_unique<TestWindow>(options);
    EXPECT_TRUE(first->ui().usbRadio->isChecked());

    TestWindow second(options);
    const int looks = second.fakes.hid.enumerations;
    EXPECT_TRUE(second.ui().serialRadio->isChecked());
    EXPECT_FALSE(firmwarePageShown(second));
    EXPECT_TRUE(second.ui().connectButton->isEnabled());
    EXPECT_TRUE(second.dialogs.messages.empty()) << "not before the window shows";
    QCoreApplication::processEvents();
    runEventLoopFor(20);
    const std::vector<ShownMessage> once{{ShownMessage::Plain, "USB mode already used by another program!! "}};
    EXPECT_EQ(second.dialogs.messages, once);
    EXPECT_TRUE(first->dialogs.messages.empty());
    EXPECT_EQ(second.fakes.hid.enumerations, looks) << "the serial link looks for no device";

    // The first window gone, a third one takes USB mode again.
    first.reset();
    TestWindow third(options);
    QCoreApplication::processEvents();
    EXPECT_TRUE(third.ui().usbRadio->isChecked());
    EXPECT_TRUE(third.dialogs.messages.empty());
    EXPECT_EQ(second.dialogs.messages, once);
}

}  // namespace
}  // namespace korvane::test
