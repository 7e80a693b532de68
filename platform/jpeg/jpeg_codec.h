/* The C half of the JPEG wrapper. libjpeg reports fatal errors by calling
 * error_exit, which here longjmps back into these C functions; no C++ frame
 * ever lies between the setjmp and the libjpeg calls, so nothing is skipped.
 * Buffers handed out are malloc'd; the caller releases them with free(). */
#ifndef QUILLO_PLATFORM_JPEG_CODEC_H
#define QUILLO_PLATFORM_JPEG_CODEC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QJ_ERROR_TEXT = 200 };

/* Compresses `height` rows of `width` pixels, `bytes_per_pixel` 3 (B,G,R) or
 * 4 (B,G,R,X), rows `stride` bytes apart. On success *out / *out_size hold
 * the file (free() it) and 1 is returned; on failure 0 and `error` is set. */
int qj_compress(const unsigned char* pixels, size_t stride, int width, int height, int bytes_per_pixel,
                int quality, unsigned char** out, unsigned long* out_size, char error[QJ_ERROR_TEXT]);

/* Decompresses a whole file into tightly packed rows: 4 bytes a pixel
 * (B,G,R,0xFF) or with `grayscale` 1 byte a pixel (luminance). On success
 * *out (free() it), *width and *height are set and 1 is returned. */
int qj_decompress(const unsigned char* data, size_t size, int grayscale, unsigned char** out, int* width,
                  int* height, char error[QJ_ERROR_TEXT]);

#ifdef __cplusplus
}
#endif

#endif
