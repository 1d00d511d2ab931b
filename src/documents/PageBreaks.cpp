/*
 * Clears page-break policies from the paragraph and frame formats of a QTextDocument. Paragraphs
 * are reached block by block and tables through the frame tree, because each keeps its policy in
 * its own format. One entry point clears every break in both; the other touches only what opens
 * the document and keeps breaks after it.
 */
#include "documents/PageBreaks.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace OfficeCore {
namespace {

void clearBreakBefore(QTextCursor& cursor, const QTextBlock& block)
{
    QTextBlockFormat format = block.blockFormat();
    if (!(format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
        return;
    // Only the "before" bit goes: a format with both AlwaysBefore and AlwaysAfter still breaks
    // after itself.
    format.setPageBreakPolicy(format.pageBreakPolicy() & ~QTextFormat::PageBreak_AlwaysBefore);
    cursor.setPosition(block.position());
    cursor.setBlockFormat(format);
}

void clearBreakBefore(QTextFrame* frame)
{
    QTextFrameFormat format = frame->frameFormat();
    if (!(format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
        return;
    format.setPageBreakPolicy(format.pageBreakPolicy() & ~QTextFormat::PageBreak_AlwaysBefore);
    frame->setFrameFormat(format);
}

} // namespace

void dropPageBreaks(QTextDocument& doc)
{
    QTextCursor cursor(&doc);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (format.pageBreakPolicy() == QTextFormat::PageBreak_Auto)
            continue;
        format.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    // Walking the blocks does not show a table's own policy, so the frames are visited too. The
    // list serves as a stack: children are added as their parent is taken off, which reaches
    // nested tables.
    QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeLast();
        QTextFrameFormat format = frame->frameFormat();
        if (format.pageBreakPolicy() != QTextFormat::PageBreak_Auto) {
            format.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
            frame->setFrameFormat(format);
        }
        frames += frame->childFrames();
    }
}

void dropLeadingBreak(QTextDocument& doc)
{
    QTextCursor cursor(&doc);
    const QTextBlock first = doc.begin();
    clearBreakBefore(cursor, first);
    const QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
    // A block's length counts its separator, so 1 means an empty paragraph. A document that begins
    // with a table has such a block at position 0 and the table's first position at 1, which
    // passes. With "ab" in the first paragraph the length is 3, and the table keeps its break.
    if (first.length() <= 1 && !frames.isEmpty() && frames.first()->firstPosition() <= first.position() + 1)
        clearBreakBefore(frames.first());
}

} // namespace OfficeCore
