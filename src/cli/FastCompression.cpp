// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF writer deflates its content at zlib's default level, which for a plot of 10^5
// symbols takes about as long as drawing them. While Corvane writes one of its own plot PDFs
// (PDFOutput::Scope) the command-line tool deflates at the fastest level: the files stay valid,
// a little larger. Every other caller in the process gets exactly what zlib's own two entry
// points give, the level it asked for.
// The points' and links' content of the plot PDF is deflated by our own code (PdfPage); this
// still serves the layers Qt's writer makes of it, whose template drawing can be large, and Qt's
// writer has no setting for its level.
#include "platform/PDFOutput.h"

#include <zlib.h>

extern "C" {

int deflateInit_(z_streamp stream, int level, const char *version, int streamSize)
{
    if (PDFOutput::isWritingOurs())
        level = Z_BEST_SPEED;
    // zlib's own deflateInit_ is exactly this call with the level given.
    return deflateInit2_(stream, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY, version,
                         streamSize);
}

int compress(Bytef *dest, uLongf *destLen, const Bytef *source, uLong sourceLen)
{
    return compress2(dest, destLen, source, sourceLen,
                     PDFOutput::isWritingOurs() ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION);
}

} // extern "C"
