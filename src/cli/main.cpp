// korvane-align-cli: the tool's operations from a shell, for many processors at once.
#include "cli/CliMain.h"

int main(int argc, char** argv)
{
    return korvane::cli::runCommandLineTool(argc, argv);
}
