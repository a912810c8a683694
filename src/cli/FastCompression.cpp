// The PDF writer deflates its content at zlib's default level, which for a plot of 10^5
// symbols takes longer than drawing them. The command-line tool writes files to be read once
// more at most, so it deflates at the fastest level: these two definitions take the place of
// zlib's own for the whole process (the files stay valid, a little larger).
#include <zlib.h>

extern "C" {

int deflateInit_(z_streamp stream, int, const char *version, int streamSize)
{
    return deflateInit2_(stream, Z_BEST_SPEED, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                         version, streamSize);
}

int compress(Bytef *dest, uLongf *destLen, const Bytef *source, uLong sourceLen)
{
    return compress2(dest, destLen, source, sourceLen, Z_BEST_SPEED);
}

} // extern "C"
