#pragma once
// What --help and --version print.

#include <QString>

namespace korvane::cli {

QString usageText();
QString versionText();

}  // namespace korvane::cli
