#pragma once
// The diagram window: a small tool window beside the main window with the picture
// the layout diagram is drawn on. It keeps the last drawing until the next one.

#include <QImage>
#include <QWidget>

#include <memory>

namespace Ui { class DiagramWindow; }

namespace korvane {

class DiagramWindow : public QWidget {
    Q_OBJECT
public:
    explicit DiagramWindow(QWidget* owner);
    ~DiagramWindow() override;

    Ui::DiagramWindow& ui() { return *ui_; }

    // The picture of the diagram (480 x 270); show() puts a new drawing on screen.
    const QImage& picture() const { return picture_; }
    QImage& picture() { return picture_; }
    void showPicture();

signals:
    // The platform's close command closed the window.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::DiagramWindow> ui_;
    QImage picture_;
};

}  // namespace korvane
