#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

namespace platform {

// How deep qpdf goes when it copies objects of one document into another. It follows everything an
// object refers to, one call deeper for each level, whether the levels are objects of their own or
// written inside one another, so a chain of objects many thousands of levels deep (a hostile file's, say)
// runs the thread out of stack and takes the program down. This walks the same way without calls of its
// own, so that such an object is refused before qpdf is asked to copy it.
//
// One per pair of documents (what is copied from one source into one new document); one thread.
class CopyDepth {
public:
    // At most this many levels are copied.
    static constexpr int kLimit = 10000;

    // Whether copying `object` stays within kLimit levels. What earlier copies from the same source
    // brought along is not followed again, as qpdf does not follow it; when the object fits, what it
    // reaches counts as brought along.
    bool fits(const QPDFObjectHandle& object);

private:
    std::set<QPDFObjGen> copied_;
};

} // namespace platform
