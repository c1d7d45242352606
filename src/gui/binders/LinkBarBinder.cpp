#include "gui/binders/LinkBarBinder.h"

#include "core/device/Processor.h"
#include "core/texts/InterfaceTexts.h"
#include "core/texts/MessageTexts.h"
#include "core/texts/UiTextIds.h"
#include "gui/EventGuard.h"
#include "gui/Shortcuts.h"
#include "gui/binders/LanguageBinder.h"
#include "ui_MainWindow.h"

#include <QTimer>

#include <utility>

namespace korvane {

namespace {

// Why USB cannot be selected while another instance of the tool is in USB mode.
QString usbModeUsedElsewhereText()
{
    return QStringLiteral("USB mode already used by another program!! ");
}

}  // namespace

LinkBarBinder::LinkBarBinder(BindingContext& context, SystemLinkFactory& links, std::uint16_t tcpPort,
                             const QString& usbLockFolder, const QString& userSettingsFile)
    : context_(context),
      links_(links),
      tcpPort_(tcpPort),
      usbModeLock_(usbLockFolder.toStdString()),
      rememberedLink_(userSettingsFile)
{
    auto& ui = context.ui;
    ui.addressBox->setText(QString::fromLatin1(DefaultProcessorAddress));

    onEvent(ui.serialRadio, &QAbstractButton::toggled, this, context.dialogs, [this](bool on) {
        if (on)
            serialSelected();
    });
    onEvent(ui.tcpRadio, &QAbstractButton::toggled, this, context.dialogs, [this](bool on) {
        if (on)
            tcpSelected();
    });
    onEvent(ui.usbRadio, &QAbstractButton::toggled, this, context.dialogs, [this](bool on) {
        if (on)
            usbSelected();
    });
    onEvent(ui.connectButton, &QAbstractButton::clicked, this, context.dialogs, [this] { connectClicked(); });
    bindShortcut(*ui.connectButton, shortcut::ConnectOrClose, context.texts, {uitext::Connect, uitext::Close},
                 QStringLiteral("opens the link chosen on the left, or closes the open one"));
    showLinkToolTips();
    restoreLink();

    Processor& processor = context.processor;
    connect(&processor, &Processor::linkStateChanged, this, &LinkBarBinder::linkStateChanged);
    connect(&processor, &Processor::openFailed, this, &LinkBarBinder::openFailed);
    connect(&processor, &Processor::closed, this, &LinkBarBinder::linkClosed);
    connect(&processor.runner(), &SequenceRunner::deviceInfoChanged, this, &LinkBarBinder::showDeviceInfo);
    connect(&processor.runner(), &SequenceRunner::modelQueryTimedOut, this, &LinkBarBinder::showModelQueryUnanswered);

    HidDiscovery& discovery = links.usbDiscovery();
    connect(&discovery, &HidDiscovery::devicesChanged, this, &LinkBarBinder::offerUsbConnect);
    // With USB selected at start-up Connect waits for a first look at the devices
    // once the event loop runs: pressed before, it would claim a device nobody had
    // looked for, which may not be set up yet.
    if (ui.usbRadio->isChecked())
        ui.connectButton->setEnabled(false);
    QTimer::singleShot(0, this, [this] {
        if (context_.ui.usbRadio->isChecked() && context_.processor.linkState() == DeviceLink::State::Closed)
            links_.usbDiscovery().refresh();
    });
}

void LinkBarBinder::showLinkToolTips()
{
    // What each kind of link needs before Connect.
    auto& ui = context_.ui;
    ui.serialRadio->setToolTip(QStringLiteral("Serial link: needs the serial port the processor is connected to"));
    ui.serialPortBox->setToolTip(
        QStringLiteral("The serial port the processor is connected to; a device path may be typed in"));
    ui.tcpRadio->setToolTip(QStringLiteral("TCP link: needs the processor's IP address, typed into the box"));
    ui.addressBox->setToolTip(
        QStringLiteral("The processor's IP address or host name, with :PORT after it for another port than "
                       "its own (TCP port %1)")
            .arg(tcpPort_));
    ui.usbRadio->setToolTip(QStringLiteral(
        "USB link: needs the processor plugged in and switched on; Connect is offered once it is found"));
}

void LinkBarBinder::restoreLink()
{
    // Each remembered part on its own; the radio is checked as a click would, so
    // its own handling runs. Nothing remembered leaves USB selected without its lock.
    auto& ui = context_.ui;
    const RememberedLink::Choice choice = rememberedLink_.recall();
    if (choice.address)
        ui.addressBox->setText(*choice.address);
    if (choice.serialPort)
        ui.serialPortBox->setEditText(*choice.serialPort);  // looked for in the list once it is filled
    if (choice.kind == LinkKind::Serial)
        ui.serialRadio->setChecked(true);
    else if (choice.kind == LinkKind::Tcp)
        ui.tcpRadio->setChecked(true);
    else if (choice.kind == LinkKind::Usb)
        restoreUsb();
}

void LinkBarBinder::restoreUsb()
{
    // As selecting USB does, but before the window shows: a refusal is said once
    // the window is there (finishStart), and the first look at the devices waits
    // for the event loop.
    if (!usbModeLock_.take()) {
        usbRefusedAtStart_ = true;
        context_.ui.serialRadio->setChecked(true);
        context_.ui.serialRadio->setFocus();
        return;
    }
    context_.ui.addressBox->setEnabled(false);
}

void LinkBarBinder::finishStart()
{
    fillPortList();
    if (std::exchange(usbRefusedAtStart_, false))
        context_.dialogs.plainMessage(usbModeUsedElsewhereText());
}

void LinkBarBinder::fillPortList()
{
    // Filled once; the second port in sorted order is selected, none with fewer
    // than two. A device path typed into the box before the list came, or the
    // port remembered from the last run, stays: selected when it is listed, as
    // typed text otherwise.
    const auto ports = links_.serialPorts();
    QComboBox& box = *context_.ui.serialPortBox;
    const QString typed = box.currentText();
    box.clear();
    for (const QString& name : ports)
        box.addItem(name);
    const int typedIndex = typed.isEmpty() ? -1 : box.findText(typed);
    if (typedIndex >= 0) {
        box.setCurrentIndex(typedIndex);
        return;
    }
    box.setCurrentIndex(ports.size() >= 2 ? 1 : -1);
    if (!typed.isEmpty())
        box.setEditText(typed);
}

void LinkBarBinder::serialSelected()
{
    context_.ui.addressBox->setEnabled(false);
    context_.ui.connectButton->setEnabled(true);
    usbModeLock_.release();
    showFirmwarePage(false);
}

void LinkBarBinder::tcpSelected()
{
    context_.ui.addressBox->setEnabled(true);
    context_.ui.connectButton->setEnabled(true);
    usbModeLock_.release();
}

void LinkBarBinder::usbSelected()
{
    auto& ui = context_.ui;
    const bool usedElsewhere = !usbModeLock_.take();
    showFirmwarePage(true);
    if (usedElsewhere) {
        context_.dialogs.plainMessage(usbModeUsedElsewhereText());
        ui.serialRadio->setChecked(true);
        ui.serialRadio->setFocus();
        return;
    }
    // Offered again once the devices present have been looked at.
    ui.connectButton->setEnabled(false);
    links_.usbDiscovery().refresh();
    ui.addressBox->setEnabled(false);
}

void LinkBarBinder::offerUsbConnect()
{
    if (!context_.ui.usbRadio->isChecked() || context_.processor.linkState() != DeviceLink::State::Closed)
        return;
    context_.ui.connectButton->setEnabled(links_.usbDiscovery().processorPresent());
}

TcpAddressText LinkBarBinder::selectedAddress() const
{
    auto& ui = context_.ui;
    if (ui.serialRadio->isChecked())
        return {LinkAddress{LinkKind::Serial, ui.serialPortBox->currentText(), tcpPort_}, {}};
    if (ui.usbRadio->isChecked())
        return {LinkAddress{LinkKind::Usb, QString(), tcpPort_}, {}};
    return parseTcpAddress(ui.addressBox->text(), tcpPort_);
}

void LinkBarBinder::connectClicked()
{
    // Either way real-time mode ends.
    Processor& processor = context_.processor;
    if (processor.linkState() != DeviceLink::State::Closed) {
        processor.close();
        return;
    }
    const TcpAddressText address = selectedAddress();
    if (!address.address) {
        processor.setRealTime(false);
        context_.dialogs.errorBox(
            QStringLiteral("\"%1\" cannot be connected to: %2.").arg(context_.ui.addressBox->text(), address.problem));
        return;
    }
    askedAddress_ = context_.ui.addressBox->text().trimmed();
    const LinkKind kind = address.address->kind;
    rememberedLink_.remember(
        kind, kind == LinkKind::Serial ? context_.ui.serialPortBox->currentText() : context_.ui.addressBox->text());
    processor.connectTo(*address.address);
}

void LinkBarBinder::linkStateChanged()
{
    auto& ui = context_.ui;
    const bool closed = context_.processor.linkState() == DeviceLink::State::Closed;
    showConnectCaption(closed ? uitext::Connect : uitext::Close);
    // While a link is open or opening the other kinds cannot be selected.
    for (QRadioButton* button : {ui.serialRadio, ui.tcpRadio, ui.usbRadio})
        button->setEnabled(closed || button->isChecked());
    if (!closed || !ui.usbRadio->isChecked()) {
        ui.connectButton->setEnabled(true);
        return;
    }
    // Closed over USB: Connect is offered while a processor is listed. A link whose
    // reader found the device gone may close before any notification has come, so
    // the devices are looked at again once this change has been handled.
    ui.connectButton->setEnabled(links_.usbDiscovery().processorPresent());
    QTimer::singleShot(0, this, [this] {
        if (context_.ui.usbRadio->isChecked() && context_.processor.linkState() == DeviceLink::State::Closed)
            links_.usbDiscovery().refresh();
    });
}

void LinkBarBinder::showDeviceInfo(const DeviceInfo& info)
{
    context_.ui.modelLabel->setText(info.modelName);
    context_.ui.modelLabel->setToolTip(QString());
    context_.ui.resolutionLabel->setText(info.resolutionText);
}

void LinkBarBinder::showModelQueryUnanswered()
{
    // The link stays open: the answer may still come, and fills the fields then.
    QString check;
    switch (context_.processor.link().kind()) {
    case LinkKind::Serial:
        check = QStringLiteral("that the processor's cable is plugged into the port chosen");
        break;
    case LinkKind::Tcp:
        check = QStringLiteral("that the address is the processor's and its network cable is plugged in");
        break;
    case LinkKind::Usb:
        check = QStringLiteral("the processor's USB cable");
        break;
    }
    context_.ui.modelLabel->setText(QStringLiteral("no answer"));
    context_.ui.modelLabel->setToolTip(
        QStringLiteral("The processor did not answer within %1 s. Check %2, and that the processor is switched on.")
            .arg(SequenceRunner::ReplyTimeoutMs / 1000)
            .arg(check));
}

void LinkBarBinder::openFailed(const QString& message)
{
    if (context_.processor.link().kind() == LinkKind::Tcp)
        context_.dialogs.errorBox(cannotLinkText(askedAddress_));
    else
        context_.dialogs.defaultErrorBox(defaultErrorText(message));
}

void LinkBarBinder::linkClosed(DeviceLink::CloseReason reason)
{
    showDeviceInfo({});
    // What ran on the link has ended without a word of its own, and Connect stays
    // offered: this message is the one thing that shows the link went. (A USB
    // processor that goes away greys Connect until it is back, which says enough.)
    switch (reason) {
    case DeviceLink::CloseReason::DeviceGone:
        if (context_.processor.link().kind() == LinkKind::Serial)
            context_.dialogs.errorBox(
                QStringLiteral("The serial device %1 went away").arg(context_.processor.address().target));
        return;
    case DeviceLink::CloseReason::PeerClosed:
        context_.dialogs.errorBox(QStringLiteral("The processor closed the connection."));
        return;
    case DeviceLink::CloseReason::Requested:
        return;
    }
}

void LinkBarBinder::showConnectCaption(int textIndex)
{
    // The text index names the text shown, so a language change keeps it right.
    context_.ui.connectButton->setProperty(TextIndexProperty, textIndex);
    context_.ui.connectButton->setText(context_.texts.text(textIndex));
}

void LinkBarBinder::showFirmwarePage(bool shown)
{
    context_.ui.pages->setTabVisible(context_.ui.pages->indexOf(context_.ui.firmwarePage), shown);
}

}  // namespace korvane
