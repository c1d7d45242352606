#pragma once
// "Back up processor..." and "Restore processor...": the processor's ten memory
// slots into a backup folder the user names, and a backup's slots (the folder of
// the manifest.json the user picks) back into the processor, each slot written and
// read back to verify it. The same files, checks and words as the command-line
// tool: a backup is written only once all ten slots were read and never over
// another backup; a restore checks the whole backup (every SHA-256) and the
// processor's model before anything is sent.
//
// Both buttons are enabled only while a link is open, the model query has
// answered and nothing else runs. A bar counts the slots done. Closing the link or
// the window ends a pass cleanly: a backup writes nothing, a restore names the
// slots written and verified. After a restore the selected slot is read back, so
// the controls show what the processor holds.

#include "core/backup/SlotSweep.h"
#include "gui/binders/BindingContext.h"

#include <QObject>
#include <QString>

#include <memory>

namespace korvane {

class BackupBinder : public QObject {
    Q_OBJECT
public:
    explicit BackupBinder(BindingContext& context);
    ~BackupBinder() override;

private:
    void backUp();
    void restore();
    void run(SlotSweep::Kind kind, const SlotValues& reference);
    void finished(const SlotSweep::Result& result);
    void writeBackup(const SlotSweep::Result& result);
    void updateEnabled();

    BindingContext& context_;
    std::unique_ptr<SlotSweep> sweep_;
    QString folder_;  // the backup written or restored
};

}  // namespace korvane
