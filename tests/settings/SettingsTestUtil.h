/*
 * Every helper indexes by the order of Params, so index i of the slider array, of positions() and
 * of startValues() names the same parameter as value i in the encoded file. The tests compare
 * these arrays with each other and with fileBytes() output. pressSave and pressLoad queue the
 * dialog answer before clicking, so the dialog that the click opens finds it waiting.
 */
#pragma once
// Helpers for the settings file tests: the 22 sliders in file order, files in the
// window's temporary folder, and the two buttons pressed with a scripted dialog answer.

#include "core/files/SettingsCodec.h"
#include "core/params/ParameterTable.h"
#include "support/TestFiles.h"
#include "support/TestWindow.h"
#include "ui/Controls.h"

#include <QDir>
#include <QFile>

namespace korvane::test {

inline std::array<ParamSlider*, ParamCount> sliders(TestWindow& w)
{
    std::array<ParamSlider*, ParamCount> all{};
    for (int i = 0; i < ParamCount; ++i)
        all[i] = w.find<ParamSlider>(Params[i].slider.data());
    return all;
}

inline SettingsValues positions(TestWindow& w)
{
    SettingsValues values{};
    const auto all = sliders(w);
    for (int i = 0; i < ParamCount; ++i)
        values[i] = all[i]->position();
    return values;
}

inline SettingsValues startValues()
{
    SettingsValues values{};
    for (int i = 0; i < ParamCount; ++i)
        values[i] = Params[i].start;
    return values;
}

inline QString pathIn(TestWindow& w, const QString& name)
{
    return QDir(w.tempDir.path()).filePath(name);
}

inline QString writeFile(TestWindow& w, const QString& name, const QByteArray& bytes)
{
    return writeTestFile(pathIn(w, name), bytes);
}

inline QByteArray fileBytes(const SettingsValues& values)
{
    const auto bytes = encodeSettings(values);
    // Copies the encoded bytes into a QByteArray of the same length, so they compare directly with
    // a file read from disk.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline void pressSave(TestWindow& w, std::optional<QString> answer)
{
    // An answer of std::nullopt stands for a cancelled dialog.
    w.dialogs.fileAnswers.push_back(std::move(answer));
    w.ui().TntButton1->click();
}

inline void pressLoad(TestWindow& w, std::optional<QString> answer)
{
    w.dialogs.fileAnswers.push_back(std::move(answer));
    w.ui().TntButton2->click();
}

}  // namespace korvane::test
