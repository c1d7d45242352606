#pragma once
// The entry for the processor's TCP address: an IPv4 address or a host name, with
// ":PORT" after it when the port is not the processor's own. It keeps what is typed
// as it is typed; Connect reads it (core/link/TcpAddress.h) and says what is wrong
// with text it cannot use.

#include <QLineEdit>

namespace korvane {

class IpAddressEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);
};

}  // namespace korvane
