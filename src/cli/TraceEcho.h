#pragma once
// -v/--verbose: every frame and packet, as the trace file writes it, as a line on
// a stream (standard error), and handed on to the trace file when there is one.

#include "core/link/TraceSink.h"

#include <QIODevice>

namespace korvane::cli {

class TraceEcho final : public TraceSink {
public:
    // next may be null; both must outlive the echo.
    TraceEcho(QIODevice& out, TraceSink* next) : out_(out), next_(next) {}

    void record(const TraceRecord& record) override;

private:
    QIODevice& out_;
    TraceSink* next_;
};

}  // namespace korvane::cli
