/*
 * Builds the diagram tool window at a fixed size and place with a white RGB32 picture the size of
 * TntImage1, and signals when the user closes it.
 */
#include "diagram/TForm2.h"

#include "ui_TForm2.h"

#include <QCloseEvent>
#include <QPixmap>

namespace korvane {

TForm2::TForm2(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TForm2>())
{
    ui_->setupUi(this);
    setFixedSize(496, 290);
    move(1292, 79);
    picture_ = QImage(ui_->TntImage1->size(), QImage::Format_RGB32);
    picture_.fill(Qt::white);
    showPicture();
}

TForm2::~TForm2() = default;

void TForm2::showPicture()
{
    ui_->TntImage1->setPixmap(QPixmap::fromImage(picture_));
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // Accepting lets the window close; the signal lets the check box follow.
    event->accept();
    emit closedByUser();
}

}  // namespace korvane
