#pragma once
// An edit box for a number. Of the printable characters typing passes only digits;
// keys that type none (Delete, Backspace, arrows, Home, End, editing shortcuts)
// keep their usual meaning. A space selects the whole text, so that the next digit
// replaces it; so do a click and taking the focus. Pasted or dropped text keeps
// only its digits.

#include <QLineEdit>

namespace korvane {

class DigitEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DigitEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace korvane
