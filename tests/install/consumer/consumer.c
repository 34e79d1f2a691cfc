/* An outside program that uses the installed library, as a C user would:
 * it writes an MP3 and a picture into the current folder, embeds one into
 * the other and checks the file byte by byte. Exits 0 when all is right. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ZaVerEr3EzoRavad.h>

#define PADDING 2048

static const unsigned char audio[] = {
    0xFF, 0xFB, 0x90, 0x64,  /* MPEG-1 Layer III frame header */
    'n', 'o', 't', ' ', 'r', 'e', 'a', 'l', 'l', 'y', ' ', 'a', 'u', 'd', 'i', 'o'};
static const unsigned char picture[] = {
    0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',  /* PNG signature */
    0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R'};

static int fail(const char* what) {
    fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

static int writeFile(const char* path, const unsigned char* bytes, size_t count) {
    FILE* file = fopen(path, "wb");
    if (file == NULL) return 0;
    const int ok = fwrite(bytes, 1, count, file) == count;
    return fclose(file) == 0 && ok;
}

int main(void) {
    if (!writeFile("song.mp3", audio, sizeof audio) || !writeFile("cover.png", picture, sizeof picture)) {
        return fail("cannot write the fixtures");
    }
    if (setMp3CoverArt("missing.mp3", "cover.png")) return fail("a missing MP3 gave true");
    if (!setMp3CoverArt("song.mp3", "cover.png")) return fail("embedding gave false");

    /* The APIC payload: encoding, MIME type, picture type, description. */
    static const unsigned char payloadHead[] = {0x00, 'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g', 0x00, 0x03, 0x00};
    const size_t payload = sizeof payloadHead + sizeof picture;
    const size_t tagSize = 10 + payload + PADDING;  /* one frame with its header, then padding */
    const size_t expected = 10 + tagSize + sizeof audio;

    unsigned char* bytes = malloc(expected + 1);
    if (bytes == NULL) return fail("out of memory");
    FILE* file = fopen("song.mp3", "rb");
    const size_t got = file != NULL ? fread(bytes, 1, expected + 1, file) : 0;
    if (file != NULL) fclose(file);

    const unsigned char header[10] = {
        'I', 'D', '3', 0x03, 0x00, 0x00,  /* version 2.3.0, no flags */
        (unsigned char)((tagSize >> 21) & 0x7F), (unsigned char)((tagSize >> 14) & 0x7F),
        (unsigned char)((tagSize >> 7) & 0x7F), (unsigned char)(tagSize & 0x7F)};  /* synchsafe size */
    const unsigned char frameHeader[10] = {
        'A', 'P', 'I', 'C', 0x00, 0x00, (unsigned char)(payload >> 8), (unsigned char)payload,  /* size */
        0x00, 0x00};  /* flags */
    static const unsigned char zeros[PADDING];

    const unsigned char* at = bytes;
    const char* problem = NULL;
    if (got != expected) problem = "the file has the wrong length";
    else if (memcmp(at, header, sizeof header) != 0) problem = "wrong tag header";
    else if (memcmp(at += sizeof header, frameHeader, sizeof frameHeader) != 0) problem = "wrong frame header";
    else if (memcmp(at += sizeof frameHeader, payloadHead, sizeof payloadHead) != 0) problem = "wrong picture fields";
    else if (memcmp(at += sizeof payloadHead, picture, sizeof picture) != 0) problem = "wrong picture bytes";
    else if (memcmp(at += sizeof picture, zeros, PADDING) != 0) problem = "wrong padding";
    else if (memcmp(at + PADDING, audio, sizeof audio) != 0) problem = "the audio changed";
    free(bytes);
    return problem != NULL ? fail(problem) : 0;
}
