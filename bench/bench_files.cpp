// Input files for the whole-process comparisons (bench/whole_process.sh):
//
//   bench_files program N out.lod   N program words in a mix of every
//                                   instruction kind, from p:0
//   bench_files object N out.cld    an object file with N labels and 2N line
//                                   records in 100 modules
//   bench_files host N out.s        host assembler source with N global
//                                   labels, for the host's nm
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_object.h"
#include "instr/dasm_table.h"

namespace {

// A third of the words from a pseudo-random walk over the whole space, the
// rest from the decode table's rows with random operand bits, so that every
// kind of instruction and formatter shows up.
int write_program(long n, const char *path) {
    FILE *fp = std::fopen(path, "w");
    if (!fp) return 1;
    std::fprintf(fp, "_DATA p 0\n");
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (long i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        uint32_t r = uint32_t(x >> 20) & 0xffffff, w;
        if (i % 3 == 0) {
            w = r;
        } else {
            const decode_row &row = decode_table[(x >> 8) % (DECODE_ROW_COUNT - 1)];
            w = (row.match | (r & ~row.mask)) & 0xffffff;
        }
        std::fprintf(fp, "%06X%c", w, i % 8 == 7 ? '\n' : ' ');
    }
    std::fprintf(fp, "\n_END 0\n");
    return std::fclose(fp) == 0 ? 0 : 1;
}

int write_object(long n, const char *path) { return coff_write_file(bench_object(n), path) ? 0 : 1; }

int write_host(long n, const char *path) {
    FILE *fp = std::fopen(path, "w");
    if (!fp) return 1;
    std::fprintf(fp, ".data\n");
    for (long i = 0; i < n; ++i) std::fprintf(fp, ".globl label_%ld\nlabel_%ld: .long %ld\n", i, i, i);
    return std::fclose(fp) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 || std::atol(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: bench_files program|object|host N out\n");
        return 2;
    }
    long n = std::atol(argv[2]);
    if (!std::strcmp(argv[1], "program")) return write_program(n, argv[3]);
    if (!std::strcmp(argv[1], "object")) return write_object(n, argv[3]);
    if (!std::strcmp(argv[1], "host")) return write_host(n, argv[3]);
    std::fprintf(stderr, "bench_files: unknown kind %s\n", argv[1]);
    return 2;
}
