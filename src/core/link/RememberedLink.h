#pragma once
// The link the user last opened with Connect, kept between runs in the user's own
// settings (core/files/UserSettings.h: section "link" of
// ~/.config/korvane-align/korvane-align.conf), apart from the alignment files and
// the INI files: its kind, the serial port text last connected to, and the TCP
// address text last connected to. The window starts with them.
//
// Values that cannot be used (an unknown kind, an empty text, an address that
// names no TCP address) read as not remembered, so the window keeps its defaults
// for them; so does a settings file that is missing or cannot be read.
//
// Threading: no state beyond the file's name (see UserSettings); any thread.

#include "core/files/UserSettings.h"
#include "core/link/DeviceLink.h"

#include <QString>

#include <optional>

namespace korvane {

class RememberedLink {
public:
    struct Choice {
        std::optional<LinkKind> kind;
        std::optional<QString> serialPort;  // as it stood in the port box
        std::optional<QString> address;     // "HOST[:PORT]" as it stood in the address box
    };

    // settingsFile: an INI file to keep the link in (tests); empty: the user's settings.
    explicit RememberedLink(const QString& settingsFile = QString());

    // What is remembered; each part on its own.
    Choice recall() const;
    // Connect was pressed for a link of kind: it is the kind from now on, and text
    // (the serial port's, or the TCP address's; ignored for USB) that kind's text.
    // What cannot be stored is only not remembered.
    void remember(LinkKind kind, const QString& text);

private:
    void store(std::string_view key, const QString& value);

    UserSettings settings_;
};

}  // namespace korvane
