/*
 * Implements the dialogs interface with Qt's modal boxes and file dialogs. Each of them is owned
 * by the active window, or has no owner when none is active, and blocks in exec() until closed.
 * The message boxes share one helper and differ only in icon and caption. The two file dialogs
 * share the handling of their options and return the first selected path, or nothing when the user
 * cancels.
 */
#include "gui/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace korvane {

QString defaultErrorText(const QString& message)
{
    // The comparison is by UTF-16 code unit, where '.' is 0x2E. "Disk full" becomes "Disk full.",
    // "Why?" becomes "Why?." because '?' is 0x3F, and "Done." or "(x)" stay unchanged.
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + QLatin1Char('.');
    return message;
}

static void showBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void QtDialogs::plainMessage(const QString& text)
{
    showBox(QMessageBox::NoIcon, QApplication::applicationName(), text);
}

void QtDialogs::errorBox(const QString& text)
{
    showBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

void QtDialogs::informationBox(const QString& text)
{
    showBox(QMessageBox::Information, QStringLiteral("Information"), text);
}

void QtDialogs::defaultErrorBox(const QString& text)
{
    showBox(QMessageBox::Critical, QApplication::applicationName(), text);
}

// An empty option leaves the dialog's own default in place.
static void applyOptions(QFileDialog& dialog, const FileDialogOptions& options)
{
    if (!options.filter.isEmpty())
        dialog.setNameFilter(options.filter);
    if (!options.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(options.defaultSuffix);
    if (!options.folder.isEmpty())
        dialog.setDirectory(options.folder);
    if (!options.initialName.isEmpty())
        dialog.selectFile(options.initialName);
}

std::optional<QString> QtDialogs::openFile(const FileDialogOptions& options)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name of a file that does not exist is accepted; opening it then fails.
    dialog.setFileMode(QFileDialog::AnyFile);
    applyOptions(dialog, options);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> QtDialogs::saveFile(const FileDialogOptions& options)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // An existing file is chosen without the dialog asking whether to replace it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    applyOptions(dialog, options);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

}  // namespace korvane
