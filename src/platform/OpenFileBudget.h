#pragma once

#include <cstddef>

// The budget of open files that the files of the PDF documents qpdf reads share (PdfInputFile.h): past
// it, the file read longest ago is closed, and opened again when it is next read. Any thread.
namespace platform::openFileBudget {

// How many files stay open at most: by default a quarter of the process's limit of open files, from 8 to
// 256. Set for a test; 0 sets the default again.
void setLimit(std::size_t files);
// How many are open now.
std::size_t openCount();
// How many times one was opened since the process started.
unsigned long long openings();

} // namespace platform::openFileBudget
