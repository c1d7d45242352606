#include "gui/widgets/DigitEdit.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QValidator>

#include <algorithm>

namespace korvane {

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

bool isUndoOrRedo(QKeyEvent* event)
{
    return event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
}

bool isStepKey(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

bool isEditingShortcut(QKeyEvent* event)
{
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut) ||
           event->matches(QKeySequence::Paste) || event->matches(QKeySequence::SelectAll) ||
           isUndoOrRedo(event);
}
}  // namespace

DigitEdit::DigitEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new DigitsOnlyValidator(this));
}

bool DigitEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && isUndoOrRedo(static_cast<QKeyEvent*>(event))) {
        // Not taken here: a shortcut of the window gets the key, and without one the
        // key press comes to the box after all.
        event->ignore();
        return true;
    }
    return QLineEdit::event(event);
}

void DigitEdit::keyPressEvent(QKeyEvent* event)
{
    if (stepTarget_ && isStepKey(event->key())) {
        QCoreApplication::sendEvent(stepTarget_, event);
        return;
    }
    const QString text = event->text();
    if (text == QLatin1String(" ")) {
        selectAll();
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

}  // namespace korvane
