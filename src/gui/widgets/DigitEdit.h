#pragma once
// An edit box for a number. Of the printable characters typing passes only digits;
// keys that type none (Delete, Backspace, arrows, Home, End, editing shortcuts)
// keep their usual meaning. A space selects the whole text, so that the next digit
// replaces it; so do a click and taking the focus. Pasted or dropped text keeps
// only its digits.
//
// Up, Down, Page Up and Page Down go to the slider of the box's value, when it has
// one, which moves as if it had the focus. Undo and redo belong to the window: in a
// window whose shortcuts take them, the box leaves their keys to it (a box on its
// own still undoes its typing).

#include <QLineEdit>

namespace korvane {

class DigitEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DigitEdit(QWidget* parent = nullptr);

    // The control the stepping keys go to; null: none.
    void setStepTarget(QWidget* target) { stepTarget_ = target; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QWidget* stepTarget_ = nullptr;
};

}  // namespace korvane
