#include "gui/widgets/IpAddressEdit.h"

namespace korvane {

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent)
{
    // Addresses and host names are typed in Latin letters, whatever the keyboard's
    // input method would make of them.
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
}

}  // namespace korvane
