/* See jpeg_codec.h. Every codec call keeps its state in one malloc'd context
 * whose pointer is fixed before setjmp, so after a longjmp all the state read
 * (buffers to free, the codec to destroy) is exactly what libjpeg left there. */
#include "jpeg_codec.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

/* Largest picture decoded, in pixels (1 GiB of B,G,R,A): a corrupt or hostile
 * header must not make us reserve and fill tens of gigabytes. */
#define QJ_MAX_PIXELS ((size_t)1 << 28)

typedef struct {
  struct jpeg_error_mgr pub;
  jmp_buf jump;
  char* text; /* where error_exit writes the message, QJ_ERROR_TEXT bytes */
} qj_error_mgr;

static void qj_error_exit(j_common_ptr cinfo) {
  qj_error_mgr* err = (qj_error_mgr*)cinfo->err;
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  snprintf(err->text, QJ_ERROR_TEXT, "%s", buffer);
  longjmp(err->jump, 1);
}

/* Warnings (a truncated file, extra bytes) are not fatal and not printed. */
static void qj_output_message(j_common_ptr cinfo) { (void)cinfo; }

static void qj_init_error(qj_error_mgr* err, char* text) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = qj_error_exit;
  err->pub.output_message = qj_output_message;
  err->text = text;
  text[0] = '\0';
}

/* Destination of our own: the output buffer grows with realloc and its
 * current pointer always lives in the context, so after an error the one
 * buffer to free is exactly ctx->buffer (libjpeg's memory destination keeps
 * replacing the caller's pointer behind its back). */
typedef struct {
  struct jpeg_destination_mgr pub;
  unsigned char* buffer;
  size_t capacity;
} qj_destination;

typedef struct {
  struct jpeg_compress_struct codec;
  qj_error_mgr err;
  qj_destination dest;
  int created;
} qj_compress_ctx;

#define QJ_FIRST_OUTPUT ((size_t)1 << 16)

static void qj_dest_init(j_compress_ptr cinfo) {
  qj_destination* dest = (qj_destination*)cinfo->dest;
  dest->buffer = (unsigned char*)malloc(QJ_FIRST_OUTPUT);
  if (!dest->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->capacity = QJ_FIRST_OUTPUT;
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = dest->capacity;
}

/* Called when the buffer is full (libjpeg writes the whole buffer first). */
static boolean qj_dest_grow(j_compress_ptr cinfo) {
  qj_destination* dest = (qj_destination*)cinfo->dest;
  const size_t used = dest->capacity;
  unsigned char* grown = (unsigned char*)realloc(dest->buffer, used * 2);
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1); /* old buffer still ours */
  dest->buffer = grown;
  dest->capacity = used * 2;
  dest->pub.next_output_byte = grown + used;
  dest->pub.free_in_buffer = dest->capacity - used;
  return TRUE;
}

static void qj_dest_term(j_compress_ptr cinfo) { (void)cinfo; }

int qj_compress(const unsigned char* pixels, size_t stride, int width, int height,
                int bytes_per_pixel, int quality, unsigned char** out,
                unsigned long* out_size, char error[QJ_ERROR_TEXT]) {
  qj_compress_ctx* const ctx = (qj_compress_ctx*)calloc(1, sizeof(qj_compress_ctx));
  volatile int ok = 0; /* set after setjmp, read after a possible longjmp */
  if (!ctx) {
    snprintf(error, QJ_ERROR_TEXT, "out of memory");
    return 0;
  }
  qj_init_error(&ctx->err, error);
  ctx->codec.err = &ctx->err.pub;
  if (setjmp(ctx->err.jump) == 0) {
    int y;
    jpeg_create_compress(&ctx->codec);
    ctx->created = 1;
    ctx->dest.pub.init_destination = qj_dest_init;
    ctx->dest.pub.empty_output_buffer = qj_dest_grow;
    ctx->dest.pub.term_destination = qj_dest_term;
    ctx->codec.dest = &ctx->dest.pub;
    ctx->codec.image_width = (JDIMENSION)width;
    ctx->codec.image_height = (JDIMENSION)height;
    ctx->codec.input_components = bytes_per_pixel;
    ctx->codec.in_color_space = bytes_per_pixel == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&ctx->codec);
    jpeg_set_quality(&ctx->codec, quality, TRUE);
    jpeg_start_compress(&ctx->codec, TRUE);
    for (y = 0; y < height; ++y) {
      JSAMPROW row = (JSAMPROW)(pixels + stride * (size_t)y);
      jpeg_write_scanlines(&ctx->codec, &row, 1);
    }
    jpeg_finish_compress(&ctx->codec);
    *out = ctx->dest.buffer;
    *out_size = (unsigned long)(ctx->dest.capacity - ctx->dest.pub.free_in_buffer);
    ctx->dest.buffer = NULL;
    ok = 1;
  }
  if (ctx->created) jpeg_destroy_compress(&ctx->codec);
  free(ctx->dest.buffer);
  free(ctx);
  return ok;
}

typedef struct {
  struct jpeg_decompress_struct codec;
  qj_error_mgr err;
  int created;
  unsigned char* pixels;
} qj_decompress_ctx;

int qj_decompress(const unsigned char* data, size_t size, int grayscale,
                  unsigned char** out, int* width, int* height,
                  char error[QJ_ERROR_TEXT]) {
  qj_decompress_ctx* const ctx = (qj_decompress_ctx*)calloc(1, sizeof(qj_decompress_ctx));
  volatile int ok = 0; /* set after setjmp, read after a possible longjmp */
  if (!ctx) {
    snprintf(error, QJ_ERROR_TEXT, "out of memory");
    return 0;
  }
  qj_init_error(&ctx->err, error);
  ctx->codec.err = &ctx->err.pub;
  if (setjmp(ctx->err.jump) == 0) {
    size_t row_bytes;
    jpeg_create_decompress(&ctx->codec);
    ctx->created = 1;
    jpeg_mem_src(&ctx->codec, data, (unsigned long)size);
    jpeg_read_header(&ctx->codec, TRUE);
    ctx->codec.out_color_space = grayscale ? JCS_GRAYSCALE : JCS_EXT_BGRA;
    jpeg_start_decompress(&ctx->codec);
    if ((size_t)ctx->codec.output_width * ctx->codec.output_height > QJ_MAX_PIXELS) {
      snprintf(error, QJ_ERROR_TEXT, "picture too large (%ux%u)",
               (unsigned)ctx->codec.output_width, (unsigned)ctx->codec.output_height);
    } else {
      row_bytes = (size_t)ctx->codec.output_width * (size_t)ctx->codec.output_components;
      ctx->pixels = (unsigned char*)malloc(row_bytes * ctx->codec.output_height + 1);
      if (!ctx->pixels) {
        snprintf(error, QJ_ERROR_TEXT, "out of memory");
      } else {
        while (ctx->codec.output_scanline < ctx->codec.output_height) {
          JSAMPROW row = ctx->pixels + row_bytes * ctx->codec.output_scanline;
          jpeg_read_scanlines(&ctx->codec, &row, 1);
        }
        jpeg_finish_decompress(&ctx->codec);
        *out = ctx->pixels;
        *width = (int)ctx->codec.output_width;
        *height = (int)ctx->codec.output_height;
        ctx->pixels = NULL;
        ok = 1;
      }
    }
  }
  if (ctx->created) jpeg_destroy_decompress(&ctx->codec);
  free(ctx->pixels);
  free(ctx);
  return ok;
}
