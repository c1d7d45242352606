#pragma once
// The controls whose behaviour the handlers rely on:
//  - ParamSlider: a horizontal scroll bar holding one parameter. Setting a position
//    clamps it into range; setting the value already held raises nothing; a real
//    change enables the slider and raises valueChanged inside the assignment.
//    Lowering the maximum below the position does the same for the clamped value.
//  - DigitEdit: an edit box for a number. Of the printable characters typing passes
//    only digits; keys that type none (Delete, Backspace, arrows, Home, End, editing
//    shortcuts) keep their usual meaning. A space selects the whole text, a click or
//    focus selects the whole text, and pasted or dropped text keeps only its digits.
//  - IpAddressEdit: an entry for a dotted IPv4 address.
// Code that changes a control from within a handler uses the set* helpers below,
// which rethrow an error parked by the handler the change raised (ui/EventGuard.h).

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>

namespace korvane {

class ParamSlider : public QScrollBar {
    Q_OBJECT
public:
    explicit ParamSlider(QWidget* parent = nullptr);

    int position() const { return value(); }
    void setPosition(int position);
    void setMaximumValue(int maximum);

protected:
    void sliderChange(SliderChange change) override;
};

class DigitEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DigitEdit(QWidget* parent = nullptr);

    // Sets the text; raises textChanged only when the text really changes.
    void setTextValue(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

class IpAddressEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);
    // The address as dotted decimal text.
    QString addressText() const { return text(); }
};

// Checks or unchecks a check box or radio button; its handler runs when the state changes.
void setCheckedRaising(QAbstractButton* button, bool checked);

}  // namespace korvane
