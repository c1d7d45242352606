#pragma once
// Messages of the tool that the window and the command-line tool both show, each
// defined here once. Those a language replaces take their English words from
// DefaultUiTexts; the others no language replaces.

#include "core/texts/DefaultTexts.h"

#include <QString>

namespace korvane {

// A TCP link to address could not be made. The words end with a space, and the
// address follows it.
inline QString cannotLinkText(const QString& address)
{
    return QStringLiteral("Can' not link to ") + address;
}

// The processor did not answer in time, in English; the window shows the chosen
// language's text uitext::CommunicationError instead.
inline QString communicationErrorText()
{
    return QString::fromUtf8(DefaultUiTexts[uitext::CommunicationError]);
}

}  // namespace korvane
