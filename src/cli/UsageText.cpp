/*
 * Builds the texts printed for --help and --version. The help text is one raw string literal whose
 * only two placeholders take the reply timeout and the pipe progress interval from their
 * constants, so those two figures follow the code. Every other figure and rule in it is literal
 * wording and has to be edited by hand when the behaviour it describes changes. Both texts end in
 * a newline, so they can be written out unchanged.
 */
#include "cli/UsageText.h"

#include "cli/TerminalReporter.h"
#include "core/sequences/SequenceRunner.h"
#include "core/texts/ProgramVersion.h"

namespace korvane::cli {

// The text names each target kind, command and option with an example line, so a new command or
// option needs its own entry here to appear in --help.
QString usageText()
{
    // QStringLiteral takes the raw string verbatim, newlines included: it starts with "usage:" and
    // ends in a newline, and its backslashes are not escapes. The .arg calls fill the placeholders
    // in order: %1 with ReplyTimeoutMs / 1000 and %2 with PipeProgressIntervalMs / 1000, which is
    // 5000 / 1000 = 5. Both divide as integers, so a constant that is not a whole second is shown
    // rounded down, 2500 ms as 2. A further %1 or %2 added to the text would be filled as well.
    // Numbers such as the 64 parallel targets, port 7, slots 1..10, 104 bytes, 22 values and
    // profiles 1..5 are plain text.
    return QStringLiteral(R"(usage: korvane-align-cli [TARGETS] [OPTIONS] COMMAND [ARGS]

Drives one video processor or many in parallel from a shell, with no display:
each target gets a link of its own and the command runs on all of them, at most
64 at once (the others wait their turn).
Every connect first asks the processor for its model and resolution, as the
window's Connect does; the command follows once it has answered. A processor
that leaves a frame unanswered for %1 s fails with "no answer".

Targets (each may be given many times):
  --tcp HOST[:PORT]     a processor on the network (port 7 when left out)
  --serial PATH         a processor on a serial port, e.g. /dev/ttyUSB0
  --usb                 the first processor on USB, found as the window finds it
  --usb=NODE            the processor on USB at a hidraw node, e.g. --usb=/dev/hidraw2;
                        give one --usb=NODE per processor to drive several
  --targets FILE        targets from FILE, one a line: "tcp HOST[:PORT]",
                        "serial PATH", "usb [NODE]" or a bare HOST[:PORT];
                        blank lines and lines starting with # are skipped
  USB needs USB mode: while a window of the tool has USB selected, USB targets
  fail at once; while the tool drives USB, a window cannot select it.

Commands:
  info                  model and resolution
                          korvane-align-cli --tcp 10.0.0.5 info
  read --slot N [-o PATH]
                        reads memory slot N (1..10) into a 104-byte settings file,
                        the window's Save Setting file. -o names the file; with
                        several targets it must hold {target}, which becomes the
                        target's name made fit for a file (tcp 10.0.0.5:7 ->
                        10.0.0.5_7, serial /dev/ttyUSB0 -> ttyUSB0, usb -> usb,
                        usb /dev/hidraw2 -> usb_hidraw2); {slot} becomes N. Without
                        -o each target writes {target}-slot{slot}.ZLT here. No file
                        is written twice in one run. A file is replaced only when
                        complete; on a failure (a full disk) the old one stays.
                        Only regular files are written. -o - puts the file on
                        standard output (one target), and the report goes to
                        standard error.
                          korvane-align-cli --tcp 10.0.0.5 --tcp 10.0.0.6 read --slot 3 -o 'site-{target}.ZLT'
  write --slot N FILE [--verify]
                        writes the values of settings file FILE (all 22 of them)
                        into slot N, each held to its range as the window's
                        sliders hold it; with --verify, reads the slot back
                        afterwards and fails on any value that differs
                          korvane-align-cli --targets site.txt write --slot 3 site.ZLT --verify
  profile load N        the processor loads profile N (1..5)
  profile save N        the processor saves its values as profile N (1..5)
                          korvane-align-cli --serial /dev/ttyUSB0 profile save 2
  flash IMAGE           downloads the firmware image IMAGE (*.BIN) over USB or TCP,
                        in the flow the window chooses for its size and name, with
                        the window's checks
                          korvane-align-cli --usb flash KT5VBL_210.BIN
  backup DIR [--force]  reads all ten memory slots of each target into
                        DIR/{target} ({target} as for read): slot01.ZLT ..
                        slot10.ZLT, settings files Load Setting opens, and
                        manifest.json (tool version, date and time, link, model,
                        resolution, each file's SHA-256). The folder is written
                        beside its place and put there only when all ten slots
                        were read: a failed backup leaves no half folder. An
                        existing backup is replaced only with --force.
                          korvane-align-cli --tcp 10.0.0.5 --tcp 10.0.0.6 backup site-a
  restore DIR [--force] writes each slot of a backup back and reads it again to
                        verify it. DIR is one backup (it holds manifest.json),
                        used for every target (a replacement has another address),
                        or a folder of backups, one per target, as backup makes it.
                        The whole backup is checked (every SHA-256) before
                        anything is sent; a backup of another model or resolution
                        is refused unless --force. A restore that stops partway
                        names the slots written and verified and those not; run
                        it again to finish.
                          korvane-align-cli --tcp 10.0.0.9 restore site-a/10.0.0.5_7
  compare DIR           reads each slot and reports, slot by slot and value by
                        value, where the processor differs from the backup (DIR
                        as for restore); fails (exit 1) when it differs
                          korvane-align-cli --targets site.txt compare site-a

Options:
  --json                one JSON object per line for every event and result
                        ("event": run, device, progress, result, summary), for
                        scripts, instead of progress lines and a table
                          korvane-align-cli --json --tcp 10.0.0.5 info
  --trace FILE          writes every frame and packet sent and received to FILE,
                        one line each: monotonic seconds, send or recv, the
                        target, frame or packet, and the bytes
                          korvane-align-cli --trace run.log --tcp 10.0.0.5 info
  -q, --quiet           only failures and the table of results
  -v, --verbose         also every frame and packet, as --trace writes them, on
                        standard error
  -h, --help            this text
  --version             the version

Output: results and the table of every target's result go to standard output;
progress and failures as they happen go to standard error. On a terminal,
standard error shows one line per target with a bar and percent, updated in
place; otherwise each target's progress is a line when it starts a step and
every %2 s while it moves, and each result a line when it ends (a failure on
standard error). --json writes everything to standard output. Messages name the
target and what went wrong.

Exit status: 0 when every target succeeded, 1 when any failed (the others still
run to their end) or the trace could not be written to its end, 2 for a usage
error or a trace file that cannot be opened (the run does not start). compare
ends with 0 only when every target holds what its backup holds. --slot, -o
and --trace take one value each. Ctrl+C (or SIGTERM) ends every target that has
not ended as interrupted, writes no file, prints the results and exits with 1; a
second Ctrl+C ends the tool at once.
)")
        .arg(SequenceRunner::ReplyTimeoutMs / 1000)
        .arg(TerminalReporter::PipeProgressIntervalMs / 1000);
}

// One line: the tool's name, a space, the version and a newline.
QString versionText()
{
    // ProgramVersionText is read as Latin-1, so it prints correctly only as long as it holds
    // Latin-1 characters.
    return QStringLiteral("korvane-align-cli %1\n").arg(QLatin1String(ProgramVersionText));
}

}  // namespace korvane::cli
