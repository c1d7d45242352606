/*
 * Turns a target's result and progress into text for the reporters. Each Failure and each Phase
 * gets a fixed lower-case hyphenated word, a parameter number gets its short name from the
 * parameter table, and a number gets zero-padded upper-case hex.
 */
#include "cli/TargetResult.h"

#include "core/params/ParameterTable.h"

namespace korvane::cli {

QString failureCode(Failure failure)
{
    switch (failure) {
    case Failure::None: return QStringLiteral("none");
    case Failure::InputRefused: return QStringLiteral("input-refused");
    case Failure::UsbModeTaken: return QStringLiteral("usb-mode-taken");
    case Failure::LinkFailed: return QStringLiteral("link-failed");
    case Failure::NoAnswer: return QStringLiteral("no-answer");
    case Failure::LinkLost: return QStringLiteral("link-lost");
    case Failure::SendFailed: return QStringLiteral("send-failed");
    case Failure::Busy: return QStringLiteral("busy");
    case Failure::NoDownloadLink: return QStringLiteral("no-download-link");
    case Failure::ChecksumMismatch: return QStringLiteral("checksum-mismatch");
    case Failure::BoardNotFound: return QStringLiteral("board-not-found");
    case Failure::VerifyMismatch: return QStringLiteral("verify-mismatch");
    case Failure::OutputFailed: return QStringLiteral("output-failed");
    case Failure::ModelMismatch: return QStringLiteral("model-mismatch");
    case Failure::Differs: return QStringLiteral("differs");
    case Failure::Interrupted: return QStringLiteral("interrupted");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; the
    // caller then gets an empty string.
    return {};
}

QString phaseCode(Phase phase)
{
    switch (phase) {
    case Phase::Waiting: return QStringLiteral("waiting");
    case Phase::Connecting: return QStringLiteral("connecting");
    case Phase::Querying: return QStringLiteral("querying");
    case Phase::Reading: return QStringLiteral("reading");
    case Phase::Writing: return QStringLiteral("writing");
    case Phase::Verifying: return QStringLiteral("verifying");
    case Phase::Profile: return QStringLiteral("profile");
    case Phase::Flashing: return QStringLiteral("flashing");
    case Phase::BackingUp: return QStringLiteral("backing-up");
    case Phase::Restoring: return QStringLiteral("restoring");
    case Phase::Comparing: return QStringLiteral("comparing");
    case Phase::Done: return QStringLiteral("done");
    case Phase::Failed: return QStringLiteral("failed");
    }
    // As in failureCode, a value outside the enumerators yields an empty string.
    return {};
}

QString parameterName(int param)
{
    // param is used directly as an index into Params, so it must be a valid parameter number. The
    // name is a string_view, so its length is passed on explicitly.
    const std::string_view name = Params[param].name;  // "TLX1", "WRH"...
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString hexDigits(std::uint32_t value, int digits)
{
    // The field width only pads and never cuts, and toUpper turns only the hex letters upper-case:
    // 0x1a2b with digits 6 gives "001A2B", and with digits 2 gives "1A2B".
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace korvane::cli
