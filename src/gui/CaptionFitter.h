#pragma once
// Makes room in a fixed layout for captions longer than the ones it was drawn for
// (another language, a wider font): a control whose caption does not fit grows to
// the right by what it lacks, the controls to its right in the same row move along,
// and a container that no longer holds its children grows with them, up to the
// window, whose fixed size grows last. Captions that fit change nothing, so the
// layout as drawn stays exactly as it is.
//
// Captions are the texts of buttons, check boxes and radio buttons, the titles of
// group boxes, and labels that show an interface text. GUI thread only.
//
// Pages of a tab widget are laid out only once shown, so a window not shown yet is
// fitted when it is first shown.

#include <QHash>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace korvane {

// A dynamic property (a string list) of the other captions a control shows at
// times, such as a button that switches its text: it gets room for the widest.
inline constexpr const char* CaptionAlternativesProperty = "captionAlternatives";

class CaptionFitter : public QObject {
    Q_OBJECT
public:
    explicit CaptionFitter(QWidget& window);

    // Puts every control back where it was drawn (the geometry it had at the first
    // fit), then grows what the captions need; waits for the first show if need be.
    void fit();

    // How many pixels of text the control's caption has room for, and how many its
    // widest caption takes, in the control's font and style; 0 and 0 for a control
    // without one.
    static int captionRoom(const QWidget& control);
    static int captionWidth(const QWidget& control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitNow();
    void restore();
    void widenWindow(int by);
    // The right edge of parent's widest child as drawn.
    int drawnChildrenRight(const QWidget& parent) const;
    void grow(QWidget& widget, int by);
    // The container whose width gives widget's parent its room (the tab widget of a
    // page), or null at the window.
    QWidget* growableParent(QWidget& widget) const;

    QWidget& window_;
    QSize drawnSize_;
    QHash<QWidget*, QRect> drawn_;
    bool pending_ = false;
};

}  // namespace korvane
