#include "office/DocReader.h"
#include "office/DocReaders.h"
#include "office/TextStyles.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextFrame>
#include <QTextTable>
#include <QVariant>

namespace OfficeCore::readers {
namespace {

// A document that loads nothing: no picture, style sheet or other resource a page names is fetched,
// from the network or from the disk.
class SealedDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The page's text: a byte-order mark or a declared character set decides; otherwise the rules of
// plain text apply.
std::optional<QString> decodeHtml(const QByteArray& bytes)
{
    static const QRegularExpression charset(
        QStringLiteral("<meta[^>]+charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString head = QString::fromLatin1(bytes.left(4096));
    const auto match = charset.match(head);
    if (match.hasMatch() && !bytes.startsWith("\xEF\xBB\xBF") && !bytes.startsWith("\xFF\xFE") &&
        !bytes.startsWith("\xFE\xFF")) {
        QString name = match.captured(1).toLower();
        // Pages that say GB 2312 or GBK are written in their common superset.
        if (name == u"gb2312" || name == u"gbk" || name == u"x-gbk")
            name = QStringLiteral("GB18030");
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid()) {
            QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return decodeText(bytes);
}

// Every level of tables inside tables about doubles the time the layout takes: twenty levels, a few
// hundred bytes of markup, would keep the worker busy for minutes. Pages nest a handful.
constexpr int kMaxTableNesting = 10;

int tableNesting(QTextFrame* root)
{
    int deepest = 0;
    QList<std::pair<QTextFrame*, int>> pending{{root, 0}};
    while (!pending.isEmpty()) {
        const auto [frame, depth] = pending.takeLast();
        deepest = std::max(deepest, depth);
        for (QTextFrame* child : frame->childFrames())
            pending.append({child, depth + (qobject_cast<QTextTable*>(child) ? 1 : 0)});
    }
    return deepest;
}

} // namespace

Doc html(const QByteArray& bytes)
{
    const auto text = decodeHtml(bytes);
    if (!text)
        return nullptr;
    auto doc = std::make_unique<SealedDocument>();
    const auto base = newDocument();
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(base->defaultFont());
    doc->setHtml(*text);
    if (tableNesting(doc->rootFrame()) > kMaxTableNesting)
        return nullptr;
    return doc;
}

} // namespace OfficeCore::readers
