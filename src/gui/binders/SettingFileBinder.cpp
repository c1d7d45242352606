#include "gui/binders/SettingFileBinder.h"

#include "core/device/Processor.h"
#include "core/files/RememberedFolders.h"
#include "core/files/SettingsFile.h"
#include "core/params/ParameterHistory.h"
#include "core/texts/UiTextIds.h"
#include "gui/EventGuard.h"
#include "gui/Shortcuts.h"
#include "ui_MainWindow.h"

namespace korvane {

namespace {
const QString SettingsFilter = QStringLiteral("Korvane Align Tool File (*.ZLT)");
constexpr auto FolderKind = RememberedFolders::Kind::SettingFiles;
}

SettingFileBinder::SettingFileBinder(BindingContext& context) : context_(context)
{
    static_assert(SettingsValueCount == ParamCount);
    onEvent(context.ui.saveSettingButton, &QAbstractButton::clicked, this, context.dialogs, [this] { save(); });
    onEvent(context.ui.loadSettingButton, &QAbstractButton::clicked, this, context.dialogs, [this] { load(); });
    bindShortcut(*context.ui.saveSettingButton, shortcut::SaveSetting, context.texts, {uitext::SaveSetting},
                 QStringLiteral("saves the values in an alignment file"));
    bindShortcut(*context.ui.loadSettingButton, shortcut::LoadSetting, context.texts, {uitext::LoadSetting},
                 QStringLiteral("loads the values from an alignment file"));
}

void SettingFileBinder::save()
{
    const auto path = context_.dialogs.saveFile(
        {SettingsFilter, QStringLiteral("ZLT"), QString(), context_.folders.folder(FolderKind)});
    if (!path)
        return;
    context_.folders.remember(FolderKind, *path);
    const ParameterValues values = context_.processor.parameters().values();
    const SettingsSave saved = saveSettingsFile(*path, values);
    if (!saved.ok)
        context_.dialogs.defaultErrorBox(defaultErrorText(saved.error));
}

void SettingFileBinder::load()
{
    const auto path = context_.dialogs.openFile(
        {SettingsFilter, QString(), QStringLiteral("ZLT"), context_.folders.folder(FolderKind)});
    if (!path)
        return;
    context_.folders.remember(FolderKind, *path);
    // No output may be in shift mode while its corners are set from the file.
    ParameterSet& parameters = context_.processor.parameters();
    for (int n = 1; n <= 4; ++n)
        parameters.setShiftMode(n, false);

    const SettingsLoad loaded = loadSettingsFile(*path);
    if (!loaded.ok) {
        context_.dialogs.defaultErrorBox(defaultErrorText(loaded.error));
        return;
    }
    // The header is not checked; a short file sets the values it holds completely.
    // Each value is clamped into its range, in file order; the values the file
    // changed can be undone as one step.
    ParameterHistory::Step step(context_.history);
    for (std::size_t i = 0; i < loaded.values.size() && i < std::size_t(ParamCount); ++i)
        parameters.setValue(static_cast<int>(i), loaded.values[i]);
}

}  // namespace korvane
