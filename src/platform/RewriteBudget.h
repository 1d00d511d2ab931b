#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <set>

class QPDF;

namespace platform {

// Bounds what qpdf's writer decodes when it rewrites a document compactly: it decodes every stream coded in
// a way it can undo (Flate, LZW, the ASCII codings, run lengths) to code it again, and a few bytes of Flate
// can decode to gigabytes. Before each write, the streams not looked at before are measured as they decode:
// one larger than `streamBytes`, or more than the budget has room left for (all measuring counts against
// it), is copied as it is stored. Streams the writer does not decode (JPEG, JPEG 2000, fax, JBIG2, none)
// are not measured. Uses qpdf objects: one thread.
class RewriteBudget {
public:
    RewriteBudget(long long streamBytes, long long totalBytes);
    // Marks the streams of `pdf` the writer is not to decode.
    void apply(QPDF& pdf);

private:
    long long streamBytes_;
    long long left_;
    std::set<QPDFObjGen> seen_;
};

} // namespace platform
