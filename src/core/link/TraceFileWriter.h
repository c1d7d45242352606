#pragma once
// Writes trace records (TraceSink.h) to a file, one line each.

#include "core/link/TraceSink.h"

#include <QFile>
#include <QString>

namespace korvane {

// Writes each record as a line to a file, flushed at once, so a trace stays
// complete up to the moment a run ends, however it ends. Several links may share
// one writer (they all live on one thread).
class TraceFileWriter final : public TraceSink {
public:
    // Creates or empties the file.
    explicit TraceFileWriter(const QString& path);
    bool isOpen() const { return file_.isOpen(); }
    QString errorString() const { return file_.errorString(); }

    void record(const TraceRecord& record) override;

private:
    QFile file_;
};

}  // namespace korvane
