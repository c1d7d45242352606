#pragma once
// The application state that lives for the whole run. The running program has
// exactly one (appState()); tests make their own for each window they build.

#include "core/base/Frame.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

namespace korvane {

constexpr std::int32_t ReplyStepIdle = 9999;
constexpr std::int32_t ReplyStepIgnore = 200;
constexpr int EnvelopeBufferSize = 2048;
constexpr int ReplyBufferSize = 512;

struct ShiftAnchor {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct AppState {
    // Link: set while a link is open; nothing is sent by the editing, memory,
    // profile and download operations while it is clear.
    bool LinkOpen = false;

    // Reply engine step: 0..21 read-back, 100..130 write, 300/301 model query,
    // 200 ignore, 9999 idle.
    std::int32_t ReplyStep = ReplyStepIdle;

    // Firmware download engine state, 0 = no download.
    std::int32_t DownloadState = 0;

    // The eight command templates, patched in place.
    CommandTemplates templates;

    // Byte 0 is the USB report id; the 512-byte envelope follows from byte 1
    // (over TCP the envelope is built from byte 0).
    std::array<std::uint8_t, EnvelopeBufferSize> SendEnvelope{};
    // Input of the USB and TCP links; the envelope starts at byte 1.
    std::array<std::uint8_t, EnvelopeBufferSize> ReceivedEnvelope{};
    // The latest reply stands in its first 12 bytes.
    std::array<std::uint8_t, ReplyBufferSize> ReplyBuffer{};

    // Parameter model beside the sliders.
    std::int32_t OutputMaxX = 1920;
    std::int32_t OutputMaxY = 1080;
    bool SingleOutputMode = false;
    std::array<ShiftAnchor, 4> shiftAnchors{};  // TV1..TV4

    // Firmware image in memory, with the offset of the next block to send.
    std::vector<std::uint8_t> FirmwareImage;
    std::size_t FirmwareReadPos = 0;

    // The language in use; the texts themselves live in the window's Localisation.
    std::int32_t LanguageIndex = 0;
};

// The running program's state.
AppState& appState();

}  // namespace korvane
