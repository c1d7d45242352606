#pragma once
// The diagram window: a small tool window with the image the layout diagram is drawn on.

#include <QImage>
#include <QWidget>
#include <memory>

namespace Ui { class TForm2; }

namespace korvane {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner);
    ~TForm2() override;

    Ui::TForm2& ui() { return *ui_; }

    // The picture of TntImage1 (480 x 270). It keeps what was drawn until the next
    // drawing; showPicture() puts it on screen after a change.
    QImage& picture() { return picture_; }
    void showPicture();

signals:
    // The platform's close command closed the window.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TForm2> ui_;
    QImage picture_;
};

}  // namespace korvane
