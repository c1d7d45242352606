#include "gui/DiagramWindow.h"

#include "ui_DiagramWindow.h"

#include <QCloseEvent>
#include <QPixmap>

#include <utility>

namespace korvane {

DiagramWindow::DiagramWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::DiagramWindow>())
{
    ui_->setupUi(this);
    setFixedSize(496, 290);
    move(1292, 79);
}

DiagramWindow::~DiagramWindow() = default;

const QImage& DiagramWindow::picture() const
{
    if (picture_.isNull()) {
        picture_ = QImage(ui_->diagramImage->size(), QImage::Format_RGB32);
        picture_.fill(Qt::white);
    }
    return picture_;
}

QImage& DiagramWindow::picture()
{
    std::as_const(*this).picture();
    return picture_;
}

void DiagramWindow::showPicture()
{
    ui_->diagramImage->setPixmap(QPixmap::fromImage(picture_));
}

void DiagramWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closedByUser();
}

}  // namespace korvane
