#include "documents/PageFrames.h"

#include <QObject>
#include <QTextCursor>

namespace OfficeCore {
namespace {

// The frames ride on the document as a child object, as the headers and footers do.
class FramesHolder : public QObject {
public:
    explicit FramesHolder(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("pageFrames")); }

    struct Frame {
        QTextCursor anchor; // a cursor, so the position follows the document's edits
        FramePlace place;
        std::shared_ptr<QTextDocument> text;
    };
    std::vector<Frame> frames;
};

FramesHolder* holderOf(const QTextDocument& doc)
{
    return doc.findChild<FramesHolder*>(QStringLiteral("pageFrames"), Qt::FindDirectChildrenOnly);
}

} // namespace

void addFrame(QTextDocument& doc, int anchor, FramePlace place, std::shared_ptr<QTextDocument> text)
{
    if (!text || text->isEmpty())
        return;
    FramesHolder* holder = holderOf(doc);
    if (!holder)
        holder = new FramesHolder(&doc);
    QTextCursor at(&doc);
    at.setPosition(std::clamp(anchor, 0, std::max(0, doc.characterCount() - 1)));
    at.setKeepPositionOnInsert(true);
    holder->frames.push_back({at, place, std::move(text)});
}

QList<PageFrame> frames(const QTextDocument& doc)
{
    QList<PageFrame> out;
    if (const FramesHolder* holder = holderOf(doc)) {
        for (const auto& f : holder->frames)
            out.append({f.anchor.position(), f.place, f.text});
    }
    return out;
}

} // namespace OfficeCore
