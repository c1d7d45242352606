#pragma once
// How the user last left the diagram window, kept between runs in the user's own
// settings (UserSettings.h: section "diagram" of
// ~/.config/korvane-align/korvane-align.conf): the window's place and size, and the
// zoom and pan of its drawing. Each part that is missing or cannot be used (not a
// number, an empty size, a zoom that is no positive number) reads as not
// remembered, so the window keeps its default for it.
//
// Threading: no state beyond the file's name (see UserSettings); any thread.

#include "core/files/UserSettings.h"

#include <QPointF>
#include <QRect>

#include <optional>

namespace korvane {

class RememberedDiagram {
public:
    struct View {
        // The window's place (of its frame's top-left corner) and the size of its
        // inside, in screen pixels.
        std::optional<QRect> geometry;
        std::optional<double> zoom;
        std::optional<QPointF> pan;     // view pixels
        bool operator==(const View&) const = default;
    };

    // settingsFile: an INI file to keep them in (tests); empty: the user's settings.
    explicit RememberedDiagram(const QString& settingsFile = QString());

    View recall() const;
    // Stores each part given that differs from what is stored; what cannot be
    // stored is only not remembered.
    void remember(const View& view);

private:
    UserSettings settings_;
};

}  // namespace korvane
