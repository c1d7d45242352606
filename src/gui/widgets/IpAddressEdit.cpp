#include "gui/widgets/IpAddressEdit.h"

#include <QRegularExpressionValidator>

namespace korvane {

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent)
{
    static const QString octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(octet)), this));
    setMaxLength(15);
}

}  // namespace korvane
