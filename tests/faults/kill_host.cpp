// kill_host MP3 PICTURE: one call of the export between two marks on its
// standard output, 'c' right before the call and 't' or 'f' right after it,
// so that a test can end the process at a moment of its choosing inside the
// call and tell afterwards whether the call had returned. Exits 0 on true.
#include <cstdio>

#include "ZaVerEr3EzoRavad.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MP3 PICTURE\n", argv[0]);
        return 2;
    }
    std::fputc('c', stdout);
    std::fflush(stdout);
    const bool result = setMp3CoverArt(argv[1], argv[2]);
    std::fputc(result ? 't' : 'f', stdout);
    std::fflush(stdout);
    return result ? 0 : 1;
}
