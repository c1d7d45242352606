/*
 * Turns the argument list into an Invocation in three stages. ArgumentReader walks the arguments
 * once, putting options into its fields and keeping every other word. commandFrom takes the
 * command and its arguments from those words and checks each option against the command.
 * parseCommandLine then checks the targets, the backup-folder tags and, for read, the output
 * files. Every problem is thrown as UsageError and caught once in parseCommandLine, so a failed
 * parse carries only the action and a one-line message.
 */
#include "cli/CommandLine.h"

#include "cli/OutputFiles.h"

#include <map>
#include <optional>
#include <set>

namespace korvane::cli {

// The words the user types for each kind, used in usage messages; a value outside the enum gives
// an empty string.
QString commandName(CommandKind kind)
{
    switch (kind) {
    case CommandKind::Info: return QStringLiteral("info");
    case CommandKind::Read: return QStringLiteral("read");
    case CommandKind::Write: return QStringLiteral("write");
    case CommandKind::ProfileLoad: return QStringLiteral("profile load");
    case CommandKind::ProfileSave: return QStringLiteral("profile save");
    case CommandKind::Flash: return QStringLiteral("flash");
    case CommandKind::Backup: return QStringLiteral("backup");
    case CommandKind::Restore: return QStringLiteral("restore");
    case CommandKind::Compare: return QStringLiteral("compare");
    }
    return {};
}

namespace {

// Thrown anywhere during parsing and caught only in parseCommandLine; message is the one line
// shown to the user.
struct UsageError {
    QString message;
};

// Accepts only text that toInt reads as a whole number within minimum..maximum inclusive:
// numberIn("11", 1, 10) and numberIn("abc", 1, 10) both give nullopt.
std::optional<int> numberIn(const QString& text, int minimum, int maximum)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// Walks the arguments once, collecting targets, options and the words that are no
// option. Throws UsageError for what cannot be taken.
class ArgumentReader {
public:
    explicit ArgumentReader(const QStringList& arguments) : arguments_(arguments) {}

    // index_ is a member so that value() can step past the argument it consumes. For "write --slot
    // 3 a.set" the words are "write" and "a.set", and "3" goes to --slot. Help and version return
    // as soon as they are reached, so arguments after them are never checked, while an error in an
    // earlier argument is thrown first.
    ParsedCommandLine::Action read()
    {
        for (index_ = 0; index_ < arguments_.size(); ++index_) {
            const QString argument = arguments_[index_];
            // A lone "-" counts as a word, not as an option.
            if (optionsEnded_ || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
                words_.push_back(argument);
                continue;
            }
            if (argument == QLatin1String("--")) {
                // "--" itself is dropped; every later argument is kept as a word, even one
                // beginning with '-'.
                optionsEnded_ = true;
                continue;
            }
            // Split first, so "--help=x" also shows help, since only the part before '=' is
            // compared.
            split(argument);
            if (name_ == QLatin1String("--help") || name_ == QLatin1String("-h"))
                return ParsedCommandLine::Action::ShowHelp;
            if (name_ == QLatin1String("--version"))
                return ParsedCommandLine::Action::ShowVersion;
            takeOption();
        }
        return ParsedCommandLine::Action::Run;
    }

    // Public results, read by commandFrom and parseCommandLine once read() has returned Run.
    std::vector<Target> targets;
    bool json = false;
    Verbosity verbosity = Verbosity::Normal;
    QString tracePath;
    std::optional<int> slot;
    std::optional<QString> output;
    bool verify = false;
    bool force = false;

    const QStringList& words() const { return words_; }

private:
    // "--slot=3" gives name "--slot" and inline value "3". "--slot=" gives an empty inline value,
    // and "--slot" gives none.
    void split(const QString& argument)
    {
        const auto equals = argument.indexOf(QLatin1Char('='));
        name_ = equals < 0 ? argument : argument.left(equals);
        inlineValue_ = equals < 0 ? std::nullopt : std::optional<QString>(argument.mid(equals + 1));
    }

    // An inline value wins. Otherwise the next argument is consumed whatever it looks like, so "-o
    // --json" takes "--json" as the path. A missing next argument throws.
    QString value()
    {
        if (inlineValue_)
            return *inlineValue_;
        if (index_ + 1 >= arguments_.size())
            throw UsageError{name_ + QStringLiteral(" needs a value")};
        return arguments_[++index_];
    }

    // For flags, any '=' part, even an empty one after "--json=", is refused.
    void noValue()
    {
        if (inlineValue_)
            throw UsageError{name_ + QStringLiteral(" takes no value")};
    }

    // An option that sets one value for the whole run (--slot, -o, --trace): given
    // twice, taking either value would be a guess. Flags (--json, --verify, -q) may be
    // repeated, as they mean the same each time; targets add up.
    void takenOnce(const QString& option)
    {
        // insert reports false when the option is already in the set. -o and --output share the
        // key "-o", so giving one of each also counts as twice.
        if (!singleValued_.insert(option).second)
            throw UsageError{QStringLiteral("%1 is given twice: a run takes one").arg(option)};
    }

    // -q and -v ask for opposite things; either may be repeated.
    void setVerbosity(Verbosity wanted)
    {
        // Normal is the starting value. "-q -q" stays Quiet, while "-q -v" or "-v -q" throws.
        if (verbosity != Verbosity::Normal && verbosity != wanted)
            throw UsageError{QStringLiteral("-q/--quiet and -v/--verbose cannot be given together")};
        verbosity = wanted;
    }

    // The target parser's error is shown after the option that gave it, for example "--tcp: ...".
    void addTarget(const TargetText& text)
    {
        if (!text.target)
            throw UsageError{name_ + QStringLiteral(": ") + text.error};
        targets.push_back(*text.target);
    }

    void takeOption()
    {
        if (name_ == QLatin1String("--tcp")) {
            addTarget(tcpTarget(value()));
        } else if (name_ == QLatin1String("--serial")) {
            addTarget(serialTarget(value()));
        } else if (name_ == QLatin1String("--usb")) {
            // Only --usb=NODE names a node: a bare --usb takes no value, so that the
            // word after it stays the command.
            addTarget(usbTarget(inlineValue_.value_or(QString())));
        } else if (name_ == QLatin1String("--targets")) {
            // --targets is not limited to one use: each file's targets are appended in file order
            // after those already given. A file error is thrown in the file reader's own words.
            const TargetsFile file = readTargetsFile(value());
            if (!file.error.isEmpty())
                throw UsageError{file.error};
            targets.insert(targets.end(), file.targets.begin(), file.targets.end());
        } else if (name_ == QLatin1String("--json")) {
            noValue();
            json = true;
        } else if (name_ == QLatin1String("-q") || name_ == QLatin1String("--quiet")) {
            noValue();
            setVerbosity(Verbosity::Quiet);
        } else if (name_ == QLatin1String("-v") || name_ == QLatin1String("--verbose")) {
            noValue();
            setVerbosity(Verbosity::Verbose);
        } else if (name_ == QLatin1String("--trace")) {
            takenOnce(QStringLiteral("--trace"));
            tracePath = value();
            // Catches "--trace=", whose inline value is empty.
            if (tracePath.isEmpty())
                throw UsageError{QStringLiteral("--trace needs a file name")};
        } else if (name_ == QLatin1String("--slot")) {
            takenOnce(QStringLiteral("--slot"));
            const QString text = value();
            // A slot outside 1..10, or text that is not a number, is refused with the text as
            // given.
            slot = numberIn(text, 1, 10);
            if (!slot)
                throw UsageError{QStringLiteral("--slot %1: a memory slot is 1..10").arg(text)};
        } else if (name_ == QLatin1String("-o") || name_ == QLatin1String("--output")) {
            takenOnce(QStringLiteral("-o"));
            output = value();
            if (output->isEmpty())
                throw UsageError{name_ + QStringLiteral(" needs a file name")};
        } else if (name_ == QLatin1String("--verify")) {
            noValue();
            verify = true;
        } else if (name_ == QLatin1String("--force")) {
            noValue();
            force = true;
        } else {
            // Any other dash argument, including a single-dash one such as "-x", ends the parse.
            throw UsageError{QStringLiteral("unknown option %1").arg(name_)};
        }
    }

    // Held by reference: the caller's list must outlive the reader, as it does inside
    // parseCommandLine.
    const QStringList& arguments_;
    qsizetype index_ = 0;
    bool optionsEnded_ = false;
    QString name_;
    std::optional<QString> inlineValue_;
    QStringList words_;
    std::set<QString> singleValued_;  // those given so far
};

// count excludes the command word itself: "write" alone has 0 arguments against 1 wanted and
// throws "usage: write --slot N FILE [--verify]".
void expectArguments(const QStringList& words, qsizetype count, const QString& usage)
{
    if (words.size() - 1 != count)
        throw UsageError{QStringLiteral("usage: %1").arg(usage)};
}

CommandSpec commandFrom(const ArgumentReader& reader)
{
    const QStringList& words = reader.words();
    // Options alone, with no command word, are a usage error.
    if (words.isEmpty())
        throw UsageError{QStringLiteral("no command given: info, read, write, profile, flash, backup, restore or compare")};
    const QString& name = words.front();
    CommandSpec command;
    if (name == QLatin1String("info")) {
        expectArguments(words, 0, QStringLiteral("info"));
        command.kind = CommandKind::Info;
    } else if (name == QLatin1String("read")) {
        expectArguments(words, 0, QStringLiteral("read --slot N [-o PATH]"));
        command.kind = CommandKind::Read;
    } else if (name == QLatin1String("write")) {
        expectArguments(words, 1, QStringLiteral("write --slot N FILE [--verify]"));
        command.kind = CommandKind::Write;
        command.file = words[1];
    } else if (name == QLatin1String("profile")) {
        // Both words are required; the second must be load or save, then the profile number must
        // be 1..5.
        expectArguments(words, 2, QStringLiteral("profile load N | profile save N"));
        if (words[1] == QLatin1String("load"))
            command.kind = CommandKind::ProfileLoad;
        else if (words[1] == QLatin1String("save"))
            command.kind = CommandKind::ProfileSave;
        else
            throw UsageError{QStringLiteral("profile %1: say load or save").arg(words[1])};
        const std::optional<int> profile = numberIn(words[2], 1, 5);
        if (!profile)
            throw UsageError{QStringLiteral("profile %1 %2: a profile is 1..5").arg(words[1], words[2])};
        command.profile = *profile;
    } else if (name == QLatin1String("flash")) {
        expectArguments(words, 1, QStringLiteral("flash IMAGE"));
        command.kind = CommandKind::Flash;
        command.file = words[1];
    } else if (name == QLatin1String("backup") || name == QLatin1String("restore") || name == QLatin1String("compare")) {
        // The usage line repeats the name the user typed, e.g. "usage: restore DIR".
        expectArguments(words, 1, name + QStringLiteral(" DIR"));
        command.kind = name == QLatin1String("backup")    ? CommandKind::Backup
                       : name == QLatin1String("restore") ? CommandKind::Restore
                                                          : CommandKind::Compare;
        command.file = words[1];
    } else {
        throw UsageError{QStringLiteral("unknown command %1: info, read, write, profile, flash, backup, restore or compare").arg(name)};
    }

    // Option checks run only after the command is known, so option order on the line does not
    // matter.
    const bool slotCommand = command.kind == CommandKind::Read || command.kind == CommandKind::Write;
    if (slotCommand && !reader.slot)
        throw UsageError{QStringLiteral("%1 needs --slot N (1..10)").arg(name)};
    if (!slotCommand && reader.slot)
        throw UsageError{QStringLiteral("--slot belongs to read and write, not to %1").arg(commandName(command.kind))};
    if (reader.output && command.kind != CommandKind::Read)
        throw UsageError{QStringLiteral("-o belongs to read, not to %1").arg(commandName(command.kind))};
    if (reader.verify && command.kind != CommandKind::Write)
        throw UsageError{QStringLiteral("--verify belongs to write, not to %1").arg(commandName(command.kind))};
    if (reader.force && command.kind != CommandKind::Backup && command.kind != CommandKind::Restore)
        throw UsageError{QStringLiteral("--force belongs to backup and restore, not to %1").arg(commandName(command.kind))};
    // 0 stands for no slot and is stored only for commands other than read and write, which have
    // already been checked to carry one.
    command.slot = reader.slot.value_or(0);
    command.output = reader.output.value_or(QString());
    command.verify = reader.verify;
    command.force = reader.force;
    return command;
}

// Target names must be unique. The first repeat throws, and a repeated USB target with no node
// gets a message asking for a node on each.
void checkTargets(const std::vector<Target>& targets)
{
    if (targets.empty())
        throw UsageError{QStringLiteral("no target given: name processors with --tcp, --serial, --usb or --targets")};
    std::set<QString> names;
    for (const Target& target : targets) {
        if (names.insert(target.name()).second)
            continue;
        if (target.address.kind == LinkKind::Usb && target.address.target.isEmpty())
            throw UsageError{QStringLiteral("--usb without a node is given twice: name each processor's node with "
                                            "--usb=/dev/hidrawN")};
        throw UsageError{QStringLiteral("target %1 is given twice").arg(target.name())};
    }
}

// Each target's backup has a folder of its own, named by its file tag.
void checkBackupFolders(const std::vector<Target>& targets)
{
    // Different names can share a file tag, so the tags are checked separately. The message names
    // the target that took the tag first and the one that collided.
    std::map<QString, QString> owners;  // file tag -> target
    for (const Target& target : targets) {
        const auto [it, added] = owners.emplace(target.fileTag(), target.name());
        if (!added)
            throw UsageError{QStringLiteral("%1 and %2 would share the backup folder %3")
                                 .arg(it->second, target.name(), target.fileTag())};
    }
}

}  // namespace

// Order: walk the arguments, read the command, check targets, check backup folders for the three
// backup kinds, then for read resolve every output file. Help and version return before any of
// these checks, so "--help" needs no command or target.
ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    ParsedCommandLine parsed;
    try {
        ArgumentReader reader(arguments);
        parsed.action = reader.read();
        if (parsed.action != ParsedCommandLine::Action::Run)
            return parsed;
        Invocation& invocation = parsed.invocation;
        invocation.command = commandFrom(reader);
        checkTargets(reader.targets);
        invocation.targets = reader.targets;
        const CommandKind kind = invocation.command.kind;
        if (kind == CommandKind::Backup || kind == CommandKind::Restore || kind == CommandKind::Compare)
            checkBackupFolders(invocation.targets);
        invocation.json = reader.json;
        invocation.verbosity = reader.verbosity;
        invocation.tracePath = reader.tracePath;
        if (invocation.command.kind == CommandKind::Read) {
            // For read, output paths are worked out from -o, the targets and the slot here, so a
            // clash between them is a usage error before anything runs.
            OutputFiles files = readOutputFiles(invocation.command.output, invocation.targets, invocation.command.slot);
            if (!files.error.isEmpty())
                throw UsageError{files.error};
            invocation.outputFiles = std::move(files.paths);
        }
    } catch (const UsageError& error) {
        parsed.action = ParsedCommandLine::Action::UsageError;
        parsed.error = error.message;
        // Clears whatever was filled in before the throw, so a usage error carries no partial
        // invocation.
        parsed.invocation = {};
    }
    return parsed;
}

}  // namespace korvane::cli
