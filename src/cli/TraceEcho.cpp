/*
 * Writes each trace record as a line to the stream, then passes it on.
 */
#include "cli/TraceEcho.h"

namespace korvane::cli {

void TraceEcho::record(const TraceRecord& record)
{
    out_.write((traceLine(record) + QLatin1Char('\n')).toUtf8());
    if (next_)
        next_->record(record);
}

}  // namespace korvane::cli
