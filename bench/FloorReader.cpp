// The floor of the graph forms of ornavue-cli, as a program: reads the files
// named on its command line once each, their export tables and every import
// descriptor's entries, as the graph reads each module, and prints nothing
// but a count. bench/cli_whole_process.sh runs it on the files of a program's
// graph beside ornavue-cli --list, --missing and --recursive --json.

#include <cstdio>

#include "bench/FloorTables.h"

int main(int argc, char** argv) {
    size_t rows = 0;
    for (int i = 1; i < argc; ++i) rows += ReadFloorTables(argv[i]);
    std::printf("%zu\n", rows);
    return 0;
}
