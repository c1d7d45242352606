#include "core/link/DeviceLink.h"

namespace korvane {

QString describeLink(const LinkAddress& address)
{
    switch (address.kind) {
    case LinkKind::Serial:
        return QStringLiteral("serial ") + address.target;
    case LinkKind::Usb:
        return address.target.isEmpty() ? QStringLiteral("usb") : QStringLiteral("usb ") + address.target;
    case LinkKind::Tcp:
        return QStringLiteral("tcp %1:%2").arg(address.target).arg(address.port);
    }
    return {};
}

}  // namespace korvane
