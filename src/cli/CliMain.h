#pragma once
// The whole tool between main() and its exit status: the command line, then the
// run on an event loop of Qt Core.

namespace korvane::cli {

int runCommandLineTool(int argc, char** argv);

}  // namespace korvane::cli
