#pragma once

namespace platform {

// What a page draws, as far as shrinking its pictures goes.
struct PagePictures {
    // All that the page draws, each content stream counted each time it is drawn, is more than a reader
    // may take of one page, or could not be read to its end within the limits: no reader may read it.
    bool overLimit = false;
    // The decoded bytes a reader that follows the page reads: its content and what it draws, each time it
    // is drawn. Meaningful when the page is not over the limit.
    long long contentBytes = 0;
    bool showsText = false;
    bool showsPictures = false; // picture XObjects or inline images
    // Shows no text and draws only pictures of one bit a pixel (stencil masks, fax or JBIG2 coded, black
    // and white): a JPEG of it would be larger and worse.
    bool bilevelScan = false;
    // Known after shrink(): every use of its pictures was measured, and it draws one with more pixels than
    // it needs there (but not more than a renderer can hold) that was left as it was, being of a kind not
    // re-encoded here.
    bool keptPictures = false;
};

} // namespace platform
