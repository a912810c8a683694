// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// Whether this thread is writing a PDF of Corvane's own drawing now. The command-line tool
/// deflates such files at zlib's fastest level, and nothing else it writes or reads.
namespace PDFOutput {

bool isWritingOurs();

/// Marks this thread as writing one of our PDFs for the scope's lifetime; scopes nest.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace PDFOutput
