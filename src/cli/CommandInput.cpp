#include "cli/CommandInput.h"

#include "core/files/SettingsFile.h"

namespace korvane::cli {

namespace {

CommandInput loadSettings(const QString& path)
{
    const SettingsLoad load = loadSettingsFile(path);
    if (!load.ok)
        return {QStringLiteral("cannot read the settings file %1: %2").arg(path, load.error), {}, {}};
    // The window takes whatever values a short file holds and leaves the others as
    // they are; written to many processors that would spread stale values, so a
    // file without all 22 values is refused here.
    if (load.values.size() < SettingsValueCount)
        return {QStringLiteral("File not correct!!! %1 holds %2 of the %3 values of a settings file (%4 bytes)")
                    .arg(path)
                    .arg(load.values.size())
                    .arg(SettingsValueCount)
                    .arg(SettingsFileSize),
                {},
                {}};
    ParameterValues values{};
    std::copy_n(load.values.begin(), values.size(), values.begin());
    return {{}, values, {}};
}

QString imageProblemWords(const ImageLoad& load, const QString& path)
{
    switch (load.problem) {
    case ImageProblem::None: break;
    case ImageProblem::WrongExtension:
        return QStringLiteral("%1 (%2: a firmware image ends in .BIN)").arg(load.text(), path);
    case ImageProblem::Unreadable:
        return QStringLiteral("%1 (%2: %3)").arg(load.text(), path, load.error);
    case ImageProblem::TooLarge:
        return QStringLiteral("%1 (%2)").arg(load.text(), path);
    case ImageProblem::TooSmall:
        return QStringLiteral("%1 (%2 holds %3 bytes; an image has at least 64)")
            .arg(load.text(), path)
            .arg(load.image ? load.image->size() : 0);
    }
    return {};
}

CommandInput loadImage(const QString& path)
{
    const ImageLoad load = loadImageForDownload(path);
    if (load.problem != ImageProblem::None)
        return {imageProblemWords(load, path), {}, {}};
    return {{}, {}, load.image};
}

}  // namespace

CommandInput loadCommandInput(const CommandSpec& command)
{
    switch (command.kind) {
    case CommandKind::Write: return loadSettings(command.file);
    case CommandKind::Flash: return loadImage(command.file);
    case CommandKind::Info:
    case CommandKind::Read:
    case CommandKind::ProfileLoad:
    case CommandKind::ProfileSave: break;
    }
    return {};
}

}  // namespace korvane::cli
