#include "ui/Controls.h"

#include "ui/EventGuard.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QValidator>
#include <algorithm>

namespace korvane {

// ---- ParamSlider

ParamSlider::ParamSlider(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    setSingleStep(1);
    setPageStep(1);
    setTracking(true);  // every intermediate position of a drag is a change of its own
    // A scroll bar takes no focus by default; a slider does, so that its keys
    // (arrows, Page Up/Down, Home and End) reach it.
    setFocusPolicy(Qt::StrongFocus);
}

void ParamSlider::setPosition(int position)
{
    // Clamps; raises valueChanged only on a real change.
    EventGuard::raising([&] { setValue(position); });
}

void ParamSlider::setMaximumValue(int maximum)
{
    // Clamps the position, with the consequences of a change.
    EventGuard::raising([&] { setMaximum(maximum); });
}

void ParamSlider::sliderChange(SliderChange change)
{
    // Runs before valueChanged is emitted: a slider whose position changes becomes
    // usable again, even when its output's shift mode had disabled it.
    if (change == SliderValueChange)
        setEnabled(true);
    QScrollBar::sliderChange(change);
}

// ---- DigitEdit

namespace {
// Keeps only the digits of pasted or dropped text.
class DigitsOnlyValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override
    {
        QString digits;
        int newPos = 0;
        for (int i = 0; i < input.size(); ++i) {
            if (input[i].isDigit() && input[i].unicode() < 128) {
                digits += input[i];
                if (i < pos)
                    ++newPos;
            }
        }
        input = digits;
        pos = newPos;
        return Acceptable;
    }
};

// Whether the key types a character at all: Delete (U+007F on X11), Backspace, Tab
// and the control characters of Ctrl shortcuts do not.
bool typesPrintableCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.isPrint(); });
}

bool isEditingShortcut(QKeyEvent* event)
{
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
           event->matches(QKeySequence::Paste) || event->matches(QKeySequence::SelectAll) ||
           event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
}
}  // namespace

DigitEdit::DigitEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new DigitsOnlyValidator(this));
}

void DigitEdit::setTextValue(const QString& text)
{
    EventGuard::raising([&] { setText(text); });
}

void DigitEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    if (text == QLatin1String(" ")) {
        selectAll();  // a space selects the value so the next digit replaces it
        return;
    }
    if (!typesPrintableCharacter(text) || isEditingShortcut(event)) {
        QLineEdit::keyPressEvent(event);  // navigation, deleting, clipboard, undo
        return;
    }
    if (text.size() == 1 && text[0] >= QChar('0') && text[0] <= QChar('9')) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();  // every other character is dropped
}

void DigitEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    selectAll();
}

void DigitEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    selectAll();
}

// ---- IpAddressEdit

IpAddressEdit::IpAddressEdit(QWidget* parent) : QLineEdit(parent)
{
    static const QString octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(octet)), this));
    setMaxLength(15);
}

// ---- helpers

void setCheckedRaising(QAbstractButton* button, bool checked)
{
    EventGuard::raising([&] { button->setChecked(checked); });
}

}  // namespace korvane
