#include "core/link/TraceFileWriter.h"

namespace korvane {

TraceFileWriter::TraceFileWriter(const QString& path) : file_(path)
{
    file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void TraceFileWriter::record(const TraceRecord& record)
{
    if (!file_.isOpen())
        return;
    file_.write(traceLine(record).toUtf8() + '\n');
    file_.flush();
}

}  // namespace korvane
