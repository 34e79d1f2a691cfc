/*
 * ZaVerEr3EzoRavad: embeds a picture file into an MP3 file as the front cover
 * of its ID3v2 tag.
 *
 * The one header a host needs. Both paths are NUL-terminated UTF-8. The result
 * is one byte: true (1) when the MP3 was rewritten with the new cover, false
 * (0) otherwise.
 *
 * The contract of false: the MP3 is left byte for byte as it was, and the
 * thread's last error holds the cause of the call's first failure
 * (GetLastError() on Windows, errno elsewhere), set as the call's last act so
 * that nothing the call does while it cleans up replaces it. Read it right
 * after the call. After true, GetLastError() gives ERROR_SUCCESS (0) and errno
 * is as the caller left it. Each cause and its code on either system:
 * docs/library.md, "Why it answered false".
 */
#ifndef ZAVERER3EZORAVAD_H
#define ZAVERER3EZORAVAD_H

/* Linkage: exported while building the library, imported by hosts. */
#if defined(_WIN32)
#  if defined(ZAVER_BUILDING_LIBRARY)
     /* The .def file alone fixes the export table; dllexport would add a
      * second name beside it. */
#    define ZAVER_API
#  else
#    define ZAVER_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) && defined(ZAVER_BUILDING_LIBRARY)
#  define ZAVER_API __attribute__((visibility("default")))
#else
#  define ZAVER_API
#endif

/* Calling convention: stdcall on 32-bit Windows (the callee pops its 8 bytes
 * of arguments); the platform's default elsewhere (64-bit Windows has only
 * the one, and compilers ignore __stdcall there). */
#if defined(_WIN32)
#  define ZAVER_CALL __stdcall
#else
#  define ZAVER_CALL
#endif

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* Export-table names on Windows: _setMp3CoverArt@8 in the 32-bit DLL;
 * setMp3CoverArt and _setMp3CoverArt@8, both this function, in the 64-bit one. */
ZAVER_API bool ZAVER_CALL setMp3CoverArt(const char* mp3Path, const char* picturePath);

#ifdef __cplusplus
}
#endif

#endif /* ZAVERER3EZORAVAD_H */
