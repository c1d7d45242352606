/*
 * Resolves the -o pattern of a read into one path per target, in the targets' order, and refuses a
 * pattern that would make two targets share a file. On any refusal the result has no paths and
 * only the error is set.
 */
#include "cli/OutputFiles.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace korvane::cli {

bool isStandardOutput(const QString& path)
{
    return path == QLatin1String(StandardOutputName);
}

bool writesToStandardOutput(const Invocation& invocation)
{
    // Standard output only for a read with exactly one output file, and that file "-".
    return invocation.command.kind == CommandKind::Read && invocation.outputFiles.size() == 1 &&
           isStandardOutput(invocation.outputFiles.front());
}

OutputFiles readOutputFiles(const QString& pattern, const std::vector<Target>& targets, int slot)
{
    const QString chosen = pattern.isEmpty() ? QString::fromLatin1(DefaultOutputPattern) : pattern;
    // Checked before any expansion: a single target may use a fixed name, two or more need
    // {target}.
    if (targets.size() > 1 && !chosen.contains(QLatin1String("{target}")))
        return {{}, QStringLiteral("-o %1 would be written by every target: put {target} in it, e.g. -o 'site-{target}.ZLT'")
                        .arg(chosen)};
    OutputFiles result;
    std::map<QString, QString> writers;  // the file as the system sees it -> the target that writes it
    for (const Target& target : targets) {
        QString path = chosen;
        path.replace(QLatin1String("{target}"), target.fileTag());
        path.replace(QLatin1String("{slot}"), QString::number(slot));
        // Files are compared by their cleaned absolute path, so "a.ZLT" and "./a.ZLT" collide,
        // while the path kept is the expanded one as written.
        const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const auto [it, added] = writers.emplace(file, target.name());
        if (!added)
            return {{}, QStringLiteral("%1 and %2 would both write %3").arg(it->second, target.name(), path)};
        result.paths.push_back(path);
    }
    return result;
}

}  // namespace korvane::cli
