/*
 * Keeps the diagram window's geometry, zoom and pan as comma-separated number texts in the
 * "diagram" section of UserSettings. recall parses each key on its own, so a missing or malformed
 * key drops only that part of View. remember writes only the parts present, and each one only when
 * its text differs from the stored one.
 */
#include "core/files/RememberedDiagram.h"

#include <QStringList>

#include <cmath>
#include <vector>

namespace korvane {

namespace {

constexpr std::string_view Section = "diagram";
constexpr std::string_view GeometryKey = "geometry";
constexpr std::string_view ZoomKey = "zoom";
constexpr std::string_view PanKey = "pan";

// count numbers separated by commas, or nothing when the text is not that.
std::optional<std::vector<double>> numbers(const std::optional<QString>& text, int count)
{
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(','));
    // A wrong count rejects the whole text: "1,2" asked for 4 numbers gives nothing.
    if (parts.size() != count)
        return std::nullopt;
    std::vector<double> values;
    for (const QString& part : parts) {
        bool ok = false;
        const double value = part.trimmed().toDouble(&ok);
        // Infinite or NaN results are rejected like non-numbers.
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        values.push_back(value);
    }
    return values;
}

// Ten significant digits, e.g. 1.25 gives "1.25".
QString text(double value) { return QString::number(value, 'g', 10); }

}  // namespace

RememberedDiagram::RememberedDiagram(const QString& settingsFile) : settings_(settingsFile) {}

RememberedDiagram::View RememberedDiagram::recall() const
{
    View view;
    if (const auto g = numbers(settings_.value(Section, GeometryKey), 4)) {
        // Rounds to the nearest pixel: 99.6 gives 100.
        const auto whole = [&](int i) { return static_cast<int>(std::lround((*g)[i])); };
        const QRect rect(whole(0), whole(1), whole(2), whole(3));
        // An empty rectangle, such as "10,10,0,600" with width 0, stays unremembered.
        if (!rect.isEmpty())
            view.geometry = rect;
    }
    if (const auto z = numbers(settings_.value(Section, ZoomKey), 1); z && (*z)[0] > 0)
        view.zoom = (*z)[0];
    if (const auto p = numbers(settings_.value(Section, PanKey), 2))
        view.pan = QPointF((*p)[0], (*p)[1]);
    return view;
}

void RememberedDiagram::remember(const View& view)
{
    auto store = [this](std::string_view key, const QString& value) {
        // A missing key never equals value, so it is written.
        if (settings_.value(Section, key) != value)
            settings_.setValue(Section, key, value);
    };
    if (const auto& g = view.geometry)
        store(GeometryKey, QStringLiteral("%1,%2,%3,%4").arg(g->x()).arg(g->y()).arg(g->width()).arg(g->height()));
    if (view.zoom)
        store(ZoomKey, text(*view.zoom));
    if (const auto& p = view.pan)
        store(PanKey, text(p->x()) + QLatin1Char(',') + text(p->y()));
}

}  // namespace korvane
