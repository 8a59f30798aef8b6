// Writes the description of the example C program (main.c and util.c beside
// this file) for cldgen, which turns it into the object file cprog.cld.
//   cprog_describe description.txt
// The program is the two-file call-stack program the C debugger's tests use,
// so the example and the tests can never disagree about what it holds.
#include <cstdio>

#include "tests/fixtures/cdb_frames_fixture.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: cprog_describe description.txt\n");
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::string text = cdb_frames::description();
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "cprog_describe: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
