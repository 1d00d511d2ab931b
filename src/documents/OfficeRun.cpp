#include "documents/OfficeOps.h"
#include "documents/OfficeTool.h"
#include "platform/DocLibs.h"
#include "platform/MainQueue.h"
#include "platform/TextRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>

namespace OfficeOps {

namespace {

// Every tool sees the same absolute paths: some libraries accept only absolute ones, and outputs are
// named and placed from them. A relative path is joined to the current folder as it is, without
// resolving "..", so it names exactly the file the system would open.
QStringList absolutePaths(const QStringList& files)
{
    QStringList absolute;
    absolute.reserve(files.size());
    for (const QString& file : files)
        absolute.append(file.isEmpty() || QDir::isAbsolutePath(file) ? file
                                                                     : QDir::currentPath() + u'/' + file);
    return absolute;
}

// Why a module the tools need cannot be used, as the user is told it: `part` names the module, `tools`
// what goes without it. Nothing when it is loaded.
std::optional<Failure> unusable(const platform::ModuleStatus& status, const QString& part, const QString& tools)
{
    using State = platform::ModuleStatus::State;
    const QString where = part + u'（' + status.path + u'）';
    switch (status.state) {
    case State::Loaded:
        return std::nullopt;
    case State::Missing:
        return Failure{part, QStringLiteral("找不到") + where + u'，' + tools + QStringLiteral("用不了，请重新安装本程序")};
    case State::Unloadable:
        if (!status.missingLibrary.isEmpty())
            return Failure{part, where + QStringLiteral("载入不了：系统里缺少 ") + status.missingLibrary};
        return Failure{part, where + QStringLiteral("载入不了，文件可能已损坏，请重新安装本程序")};
    case State::Mismatched:
        return Failure{part, where + QStringLiteral("不是本程序这个版本的，请重新安装本程序")};
    }
    return std::nullopt;
}

} // namespace

Result perform(const QString& toolId, const QStringList& files, const Options& options, const Report& report)
{
    const std::optional<OfficeTool> tool = OfficeTool::find(toolId);
    if (!tool)
        return {};
    // Without the libraries a tool needs, every input would fail for a reason that is not the true one:
    // the one true reason is told instead, and nothing is tried.
    std::optional<Failure> missing =
        unusable(platform::docLibsStatus(), QStringLiteral("文档组件"), QStringLiteral("文档工具都"));
    if (!missing && tool->recognizesText)
        missing = unusable(platform::ocrLibsStatus(), QStringLiteral("文字识别组件"), tool->title);
    if (missing)
        return Result{{}, {*missing}};
    return tool->operation(absolutePaths(files), options, report);
}

void runInBackground(const QString& toolId, const QStringList& files, const Options& options,
                     std::function<void(const QString&)> onProgress,
                     std::function<void(const Result&)> onFinished)
{
    // A tool lays out text and reads fonts, which go with the application object. When the run ends (a
    // quit, or a quit signal) the tool is waited for while they still exist: its output is then whole,
    // or removed as on any failure, and never left half-written by a crash at the end.
    static const bool waitsAtQuit = [] {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                         [] { QThreadPool::globalInstance()->waitForDone(); });
        return true;
    }();
    (void)waitsAtQuit;
    QThreadPool::globalInstance()->start(
        [toolId, files, options, onProgress = std::move(onProgress), onFinished = std::move(onFinished)] {
            platform::MainQueue& main = platform::MainQueue::shared();
            const Report report = [&main, onProgress](const QString& line) {
                main.post([onProgress, line] { onProgress(line); });
            };
            Result result = perform(toolId, files, options, report);
            // Posted after every progress line, so the outcome replaces the last of them.
            main.post([onFinished, result = std::move(result)] { onFinished(result); });
        });
}

} // namespace OfficeOps
