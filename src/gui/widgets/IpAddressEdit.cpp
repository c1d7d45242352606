#include "gui/widgets/IpAddressEdit.h"

#include <QStringView>
#include <QValidator>

namespace korvane {

namespace {

// 0..255 in decimal without leading zeros.
bool isOctet(QStringView text)
{
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text[0] == u'0'))
        return false;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value <= 255;
}

// A dotted IPv4 address: Acceptable when complete, Intermediate while it can
// still become one by typing on at its end, Invalid otherwise. Every beginning of
// an octet is itself an octet, so only the last part may be unfinished (empty).
class Ipv4AddressValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override
    {
        const auto parts = QStringView(input).split(u'.');
        if (parts.size() > 4)
            return Invalid;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            if (!isOctet(parts[i]))
                return Invalid;
        if (parts.back().isEmpty())
            return Intermediate;
        if (!isOctet(parts.back()))
            return Invalid;
        return parts.size() == 4 ? Acceptable : Intermediate;
    }
};

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new Ipv4AddressValidator(this));
    setMaxLength(15);
}

}  // namespace korvane
