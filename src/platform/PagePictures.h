#pragma once

namespace platform {

// What a page draws, as far as shrinking its pictures goes.
struct PagePictures {
    bool overLimit = false; // a content stream it draws passed the byte limit: it must not be read whole
    bool showsText = false;
    // Shows no text and draws only pictures of one bit a pixel (stencil masks, fax or JBIG2 coded, black
    // and white): a JPEG of it would be larger and worse.
    bool bilevelScan = false;
    // Known after shrink(): every use of its pictures was measured, and it draws one with more pixels than
    // it needs there (but not more than a renderer can hold) that was left as it was, being of a kind not
    // re-encoded here.
    bool keptPictures = false;
};

} // namespace platform
