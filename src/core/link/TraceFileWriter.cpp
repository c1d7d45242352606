/*
 * Writes each trace record to the file as a line, and tells the owner of the first line or close
 * that fails through onFailure_.
 */
#include "core/link/TraceFileWriter.h"

#include "core/files/QtFileNames.h"

namespace korvane {

TraceFileWriter::TraceFileWriter(const QString& path, FileSystem& files)
    : path_(path), file_(toFilePath(path), files), opened_(file_.good())
{
}

QString TraceFileWriter::errorString() const
{
    return file_.error() ? errorText(file_.error()) : QString();
}

void TraceFileWriter::record(const TraceRecord& record)
{
    if (!file_.good())
        return;
    if (file_.write((traceLine(record) + QLatin1Char('\n')).toStdString()))
        return;
    if (onFailure_)
        onFailure_(errorString());
}

bool TraceFileWriter::finish()
{
    const bool wasGood = file_.good();
    file_.close();
    // Only a failure from the close itself is reported here. An earlier failed line already left
    // the file not good and was reported in record().
    if (wasGood && failed() && onFailure_)
        onFailure_(errorString());
    return opened_ && !failed();
}

}  // namespace korvane
