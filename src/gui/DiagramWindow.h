#pragma once
// The diagram window: a tool window beside the main window with the diagram view
// (gui/diagram/DiagramView.h), on which the layout diagram is drawn and edited. It
// keeps the last drawing until the next one.
//
// At its default size (496 x 290) the view is the 480 x 270 picture the diagram has
// always been drawn on. The window can be resized (the view grows with it and shows
// more of the drawing), has a close button (closedByUser), and whenever it is shown
// it is moved, and if need be made smaller, so that all of it lies on the screen it
// is on. The focused view is shown by a ring around it.

#include <QImage>
#include <QWidget>

#include <memory>

namespace Ui { class DiagramWindow; }

namespace korvane {

class DiagramView;

class DiagramWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize DefaultSize{496, 290};
    static constexpr QPoint DefaultPosition{1292, 79};
    static constexpr QSize MinimumSize{256, 160};

    explicit DiagramWindow(QWidget* owner);
    ~DiagramWindow() override;

    Ui::DiagramWindow& ui() { return *ui_; }
    DiagramView& view();

    // The drawing the view shows beneath its handles (480 x 270 at the default size),
    // white until drawn on.
    const QImage& picture() const;

    // The default size, zoom and pan, where the drawing is the default one (Ctrl+0).
    void restoreDefaultView();

signals:
    // The platform's close command closed the window.
    void closedByUser();
    // The window was hidden, whatever hid it.
    void hidden();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeOnScreen();

    std::unique_ptr<Ui::DiagramWindow> ui_;
};

}  // namespace korvane
