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

    // The picture of the diagram (480 x 270), white until drawn on; showPicture()
    // puts a new drawing on screen. It is made on first use: most sessions never
    // show the diagram, and the picture and its copy on screen take about 1 MiB.
    const QImage& picture() const;
    QImage& picture();
    void showPicture();

signals:
    // The platform's close command closed the window.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::DiagramWindow> ui_;
    mutable QImage picture_;
};

}  // namespace korvane
