#pragma once
// An entry for a dotted IPv4 address: four octets of 0..255, at most 15 characters.

#include <QLineEdit>

namespace korvane {

class IpAddressEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);
};

}  // namespace korvane
