#pragma once
// Writes trace records (TraceSink.h) to a file, one line each.

#include "core/files/FileWriter.h"
#include "core/link/TraceSink.h"

#include <QString>

#include <functional>

namespace korvane {

// Writes each record as a line to a file as it comes (StreamedFileWriter), so a
// trace stays complete up to the moment a run ends, however it ends. Only a
// regular file is written; an existing one is emptied first. A line that cannot be
// written (a full disk) ends the trace: nothing more is written, the failure is
// kept, and the owner hears of it once. Several links may share one writer (they
// all live on one thread).
class TraceFileWriter final : public TraceSink {
public:
    // Creates or empties the file.
    explicit TraceFileWriter(const QString& path, FileSystem& files = systemFileSystem());

    const QString& path() const { return path_; }
    // Whether the file could be opened; errorString() says why not.
    bool isOpen() const { return opened_; }
    // Whether a line, or the end of the file, could not be written since it opened.
    bool failed() const { return opened_ && static_cast<bool>(file_.error()); }
    // The system's message for the first failure.
    QString errorString() const;

    // failed is called once, at the first line that cannot be written, with the
    // system's message; from inside record(), so it must not block. An empty
    // function stops the calls.
    void onFailure(std::function<void(const QString& message)> failed) { onFailure_ = std::move(failed); }

    void record(const TraceRecord& record) override;
    // Puts the trace onto the disk and closes it; false when anything of it failed.
    bool finish();

private:
    QString path_;
    StreamedFileWriter file_;
    bool opened_ = false;
    std::function<void(const QString&)> onFailure_;
};

}  // namespace korvane
