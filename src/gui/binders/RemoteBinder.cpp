#include "gui/binders/RemoteBinder.h"

#include "gui/MessageRelay.h"
#include "gui/Shortcuts.h"
#include "gui/remote/RemoteDialog.h"
#include "ui_MainWindow.h"

#include <QPushButton>

namespace korvane {

RemoteBinder::RemoteBinder(BindingContext& context, MessageRelay& messages, Clock& clock, QWidget& window)
    : remote_(context, messages), server_(remote_, clock), window_(window)
{
    // In the window's right column, under the profiles and above the model: remote
    // control serves every page. The window puts it in the Tab order.
    auto* button = new QPushButton(QStringLiteral("Remote control..."), &window);
    button->setObjectName(QStringLiteral("remoteControlButton"));
    button->setGeometry(670, 372, 111, 28);
    bindShortcut(*button, shortcut::RemoteControl, QStringLiteral("Remote control..."),
                 QStringLiteral("lets a phone or tablet on this network move the corners"));
    connect(button, &QPushButton::clicked, this, [this] {
        RemoteDialog& shown = dialog();
        shown.show();
        shown.raise();
        shown.activateWindow();
    });

    // The selected slot shows on the remote too.
    for (QRadioButton* slot : {context.ui.slot1Radio, context.ui.slot2Radio, context.ui.slot3Radio,
                               context.ui.slot4Radio, context.ui.slot5Radio, context.ui.slot6Radio,
                               context.ui.slot7Radio, context.ui.slot8Radio, context.ui.slot9Radio,
                               context.ui.slot10Radio})
        connect(slot, &QAbstractButton::toggled, &remote_, &RemoteCommands::stateChanged);
}

RemoteDialog& RemoteBinder::dialog()
{
    if (!dialog_)
        dialog_ = new RemoteDialog(server_, &window_);
    return *dialog_;
}

RemoteBinder::~RemoteBinder()
{
    server_.stop();
}

}  // namespace korvane
