// The floor of the one-level report of ornavue-cli, as a program:
//   bench_report_floor OUTPUT FILE...
// reads the tables of each FILE once (the opened module and its first-level
// suppliers, as the report reads them), then writes the bytes of OUTPUT (the
// report ornavue-cli wrote for them, captured beforehand) to standard output
// with one write call. bench/cli_whole_process.sh runs it beside
// ornavue-cli --json and the text report.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "bench/FloorTables.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_report_floor OUTPUT FILE...\n", stderr);
        return 2;
    }
    size_t rows = 0;
    for (int i = 2; i < argc; ++i) rows += ReadFloorTables(argv[i]);
    // The finished report, as the report's last write would hand it over.
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return 2;
    const auto size = static_cast<size_t>(st.st_size);
    const std::unique_ptr<char[]> bytes(new char[size + 1]);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.get() + got, size - got, static_cast<off_t>(got));
        if (n <= 0) return 2;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // The rows read are kept live: the reading is not optimised away.
    if (rows == static_cast<size_t>(-1)) return 3;
    size_t put = 0;
    while (put < size) {
        const ssize_t n = ::write(1, bytes.get() + put, size - put);
        if (n <= 0) return 1;
        put += static_cast<size_t>(n);
    }
    return 0;
}
