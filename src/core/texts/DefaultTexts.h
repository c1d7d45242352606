/*
 * Builds, at compile time, the table of English interface texts indexed by text id. Each entry
 * pairs an id with its text, and a consteval helper puts every text into its id's slot, rejecting
 * the list when an id is out of range or repeated.
 */
#pragma once
// The 36 interface texts in English, index for index the keys "Str0".."Str35" of
// UI.INI. The command-line tool, which has no languages, speaks these too.

#include "core/texts/UiTextIds.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace korvane {

namespace detail {

struct DefaultUiText {
    int id;
    std::string_view text;
};

// The texts in index order; fails to compile unless every id is given exactly once.
consteval std::array<std::string_view, UiTextCount> inIndexOrder(const DefaultUiText (&texts)[UiTextCount])
{
    std::array<std::string_view, UiTextCount> ordered{};
    std::array<bool, UiTextCount> given{};
    for (const DefaultUiText& text : texts) {
        // A throw reached inside a consteval call is not a constant expression, so a bad or
        // repeated id makes the build fail instead of failing at run time. With UiTextCount
        // entries and no repeats, every slot is filled.
        if (text.id < 0 || text.id >= UiTextCount || given[static_cast<std::size_t>(text.id)])
            throw "every interface text id is given exactly once";
        given[static_cast<std::size_t>(text.id)] = true;
        ordered[static_cast<std::size_t>(text.id)] = text.text;
    }
    return ordered;
}

}  // namespace detail

// The reference-to-array parameter fixes the list's size: a list with more entries than
// UiTextCount does not bind to it and does not compile.
inline constexpr std::array<std::string_view, UiTextCount> DefaultUiTexts = detail::inIndexOrder({
    {uitext::Title, "Korvane Align Tool"},
    {uitext::Tv1, "TV1"},
    {uitext::Tv2, "TV2"},
    {uitext::Tv3, "TV3"},
    {uitext::Tv4, "TV4"},
    {uitext::WarpRatio, "Warp Ratio"},
    {uitext::WarpPosition, "Warp Position"},
    {uitext::Slot1, "Index 1"},
    {uitext::Slot2, "Index 2"},
    {uitext::Slot3, "Index 3"},
    {uitext::Slot4, "Index 4"},
    {uitext::Slot5, "Index 5"},
    {uitext::Connect, "Connect"},
    {uitext::Close, "Close"},
    {uitext::Write, "Write"},
    {uitext::Read, "Read"},
    {uitext::Reset, "Reset"},
    {uitext::Profile, "Profile"},
    {uitext::LoadProfile, "Load"},
    {uitext::SaveProfile, "Save"},
    {uitext::RealTime, "Real Time"},
    {uitext::PleaseWait, "Please wait..............."},
    {uitext::TopLeft, "Top Left"},
    {uitext::TopRight, "Top Right"},
    {uitext::LoopRange, "Loop Range"},
    {uitext::LoopTime, "Loop Time"},
    {uitext::Diagram, "Diagram"},
    {uitext::SaveSetting, "Save Setting"},
    {uitext::LoadSetting, "Load Setting"},
    {uitext::Slot6, "Index 6"},
    {uitext::Slot7, "Index 7"},
    {uitext::Slot8, "Index 8"},
    {uitext::Slot9, "Index 9"},
    {uitext::Slot10, "Index 10"},
    {uitext::ShiftMode, "Shift mode"},
    {uitext::CommunicationError, "Communication Error !!"},
});

}  // namespace korvane
