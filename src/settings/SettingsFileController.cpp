#include "settings/SettingsFileController.h"

#include "app/AppContext.h"
#include "app/TForm1.h"
#include "core/files/SettingsCodec.h"
#include "core/params/ParameterTable.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/Events.h"
#include "ui_TForm1.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvane {

namespace {
const QString SettingsFilter = QStringLiteral("Korvane Align Tool File (*.ZLT)");

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Qt words the failure to open a folder as a file its own way; the system's
// message is what the user sees for every other failure, so use it here too.
void failOnFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        fail(QString::fromLocal8Bit(std::strerror(EISDIR)));
}
}  // namespace

SettingsFileController::SettingsFileController(AppContext& ctx) : ctx_(ctx), controls_(ctx.form)
{
    static_assert(SettingsValueCount == ParamCount);

    onEvent(ctx_.ui.TntButton1, &QPushButton::clicked, this, ctx_.dialogs, [this] { TntButton1Click(); });
    onEvent(ctx_.ui.TntButton2, &QPushButton::clicked, this, ctx_.dialogs, [this] { TntButton2Click(); });
}

void SettingsFileController::TntButton1Click()
{
    const auto path = ctx_.dialogs.saveFile({SettingsFilter, QStringLiteral("ZLT"), QString()});
    if (!path)
        return;

    SettingsValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = controls_.slider(i).position();
    const auto bytes = encodeSettings(values);

    // The file is written beside the target under a temporary name and renamed over
    // it only when complete, so a failed save never leaves a truncated file behind.
    // A folder that takes no new files leaves no such choice: an existing file the
    // user may write is then written in place.
    failOnFolder(*path);
    QSaveFile file(*path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
}

void SettingsFileController::TntButton2Click()
{
    const auto path = ctx_.dialogs.openFile({SettingsFilter, QString(), QStringLiteral("ZLT")});
    if (!path)
        return;

    // No output may be in shift mode while its corners are set; each box that was
    // checked releases its top-right controls through its own click handling.
    for (QCheckBox* box : {ctx_.ui.TV1ShiftMode, ctx_.ui.TV2ShiftMode, ctx_.ui.TV3ShiftMode, ctx_.ui.TV4ShiftMode})
        setCheckedRaising(box, false);

    failOnFolder(*path);
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        fail(file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString());

    // The header is not checked. Each slider clamps its value, and a real change runs
    // its change handling (display, diagram, live command) before the next value.
    const auto values = decodeSettings(
        std::span(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())));
    for (std::size_t i = 0; i < values.size(); ++i)
        controls_.slider(i).setPosition(values[i]);
}

}  // namespace korvane
