/*
 * Works out what the office panel shows and does around a run: where it stands, what its prompts
 * say, which files it takes in which order, and how the result is summed up. The functions keep no
 * state and open no windows; outcome() alone looks at the disk, for file sizes. The merge prompt
 * and the parser of its answer share names(), so the names a user sees are the ones matched
 * against.
 */
#include "office/OfficeFlow.h"

#include "platform/TextRules.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace OfficeFlow {

namespace {

constexpr qreal kMargin = 8;

// Entry i belongs to files.at(i); orderedByNames() relies on that to turn a matched name back into
// its path.
QStringList names(const QStringList& files)
{
    QStringList out;
    out.reserve(files.size());
    for (const QString& file : files)
        out.append(OfficeOps::fileName(file));
    return out;
}

} // namespace

QRectF panelFrame(const std::optional<QRectF>& anchor, const QRectF& visibleFrame)
{
    const QRectF& v = visibleFrame;
    // Centred on the anchor, or on the visible frame without one, then kept a margin away from
    // both sides.
    const qreal cx = anchor ? anchor->center().x() : v.center().x();
    const qreal x =
        std::min(v.right() - kPanelWidth - kMargin, std::max(v.left() + kMargin, cx - kPanelWidth / 2));
    // Bottom-up: the anchor's top edge is its maxY, QRectF's bottom().
    qreal y = (anchor ? anchor->bottom() : v.top() + 200) + kMargin;
    // y grows upwards, so bottom() is the upper edge of the screen area. A panel that would pass
    // it is moved down, but not below the lower margin.
    if (y + kPanelHeight > v.bottom() - kMargin)
        y = std::max(v.top() + kMargin, v.bottom() - kPanelHeight - kMargin);
    return {x, y, kPanelWidth, kPanelHeight};
}

Prompt rangePrompt()
{
    return {QStringLiteral("要留哪几页？"),
            QStringLiteral("比如 1-3,5 就是第 1 到 3 页再加第 5 页；留空表示整份都导出来。"),
            {QStringLiteral("开始"), QStringLiteral("取消")},
            QStringLiteral("1-3,5"),
            {260, 24},
            false};
}

Prompt passwordPrompt(bool encrypt)
{
    return {encrypt ? QStringLiteral("设置打开密码") : QStringLiteral("输入这份 PDF 的密码"),
            encrypt ? QStringLiteral("打开这份 PDF 时需要输入它，请记好。")
                    : QStringLiteral("要解掉密码，得先知道原来的密码。"),
            {QStringLiteral("开始"), QStringLiteral("取消")},
            QStringLiteral("密码"),
            {260, 24},
            true};
}

// The placeholder joins the names with commas, the very format orderedByNames() splits, so it
// doubles as an example.
Prompt orderPrompt(const QStringList& files)
{
    const QStringList shown = names(files);
    return {QStringLiteral("按什么顺序合并？"),
            QStringLiteral(
                "默认按文件名排。想换顺序就把名字用逗号隔开重写一遍，或者直接点「按文件名」。\n\n现在：\n") +
                shown.join(u'\n'),
            {QStringLiteral("按文件名"), QStringLiteral("取消")},
            shown.join(u','),
            {380, 24},
            false};
}

// Every file comes back exactly once, whatever was typed. With a.pdf, b.pdf and c.pdf, "c,a" gives
// c.pdf, a.pdf and then b.pdf, which was not mentioned.
QStringList orderedByNames(const QStringList& files, const QString& typed)
{
    const QString text = platform::trimmedWhitespace(typed);
    if (text.isEmpty())
        return files;
    const QStringList shown = names(files);
    std::vector<bool> placed(size_t(files.size()), false);
    QStringList ordered;
    ordered.reserve(files.size());
    // Empty items stay: an empty item begins every name, so it names the first file of the list.
    for (const QString& piece : text.split(QRegularExpression(QStringLiteral("[,，]")))) {
        const QString item = platform::trimmedWhitespace(piece);
        // A full name is tried before a beginning, so an exact match is not lost to an earlier
        // file that merely starts the same way.
        qsizetype found = shown.indexOf(item);
        if (found < 0) {
            const auto it = std::find_if(shown.cbegin(), shown.cend(),
                                         [&item](const QString& name) { return name.startsWith(item); });
            if (it != shown.cend())
                found = it - shown.cbegin();
        }
        // A file named twice keeps its first place. Names that match nothing are ignored.
        if (found >= 0 && !placed[size_t(found)]) {
            placed[size_t(found)] = true;
            ordered.append(files.at(found));
        }
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!placed[size_t(i)])
            ordered.append(files.at(i));
    }
    return ordered;
}

QStringList acceptedFiles(const QStringList& files, const QStringList& accepts)
{
    QStringList out;
    for (const QString& file : files) {
        // Only the file's extension is lowered, so the accepted ones must be given in lower case,
        // without a dot.
        if (accepts.contains(OfficeOps::extension(file).toLower()))
            out.append(file);
    }
    return out;
}

// For pdf and docx the result is "可用的文件 (*.pdf *.docx)", the form QFileDialog reads its patterns
// from.
QString nameFilter(const QStringList& accepts)
{
    QStringList patterns;
    for (const QString& ext : accepts)
        patterns.append(QStringLiteral("*.") + ext);
    return QStringLiteral("可用的文件 (") + patterns.join(u' ') + u')';
}

QString totalSizeText(qint64 bytes)
{
    const double mb = double(bytes) / 1024 / 1024;
    // Units are steps of 1024: 1572864 bytes give "1.5 MB" and 524288 give "512 KB".
    if (mb >= 1)
        return QString::asprintf("%.1f MB", mb);
    return QString::asprintf("%.0f KB", mb * 1024);
}

// Four cases: all done, some skipped, none done, and nothing to do. An alert message is set only
// when something failed, and the text then has one paragraph per failed file.
Outcome outcome(const OfficeTool& tool, const OfficeOps::Result& result)
{
    Outcome out;
    const qsizetype n = result.done.size();
    const qsizetype k = result.failed.size();
    if (k > 0) {
        QStringList lines;
        for (const OfficeOps::Failure& failure : result.failed)
            lines.append(failure.name + u'：' + failure.why);
        out.alertText = lines.join(QStringLiteral("\n\n"));
    }
    if (n > 0) {
        out.lastOut = result.done.first();
        if (k == 0) {
            qint64 total = 0;
            for (const QString& path : result.done)
                total += std::max<qint64>(0, QFileInfo(path).size());
            out.status = QStringLiteral("完成 ") + QString::number(n) + QStringLiteral(" 个 · 共 ") +
                         totalSizeText(total) + QStringLiteral(" · ") + tool.title;
            // The output is revealed only when a run without failures made a single file.
            out.revealOutput = n == 1;
        } else {
            out.status = QStringLiteral("完成 ") + QString::number(n) + QStringLiteral(" 个，") +
                         QString::number(k) + QStringLiteral(" 个跳过");
            out.alertMessage = QStringLiteral("部分文件跳过了");
        }
    } else if (k == 0) {
        out.status = QStringLiteral("没有处理任何文件");
    } else {
        out.status = QString::number(k) + QStringLiteral(" 个没成功");
        out.alertMessage = QStringLiteral("没能转换");
    }
    return out;
}

} // namespace OfficeFlow
