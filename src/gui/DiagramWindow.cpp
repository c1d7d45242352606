#include "gui/DiagramWindow.h"

#include "ui_DiagramWindow.h"

#include <QCloseEvent>
#include <QPixmap>

namespace korvane {

DiagramWindow::DiagramWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::DiagramWindow>())
{
    ui_->setupUi(this);
    setFixedSize(496, 290);
    move(1292, 79);
    picture_ = QImage(ui_->diagramImage->size(), QImage::Format_RGB32);
    picture_.fill(Qt::white);
    showPicture();
}

DiagramWindow::~DiagramWindow() = default;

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
