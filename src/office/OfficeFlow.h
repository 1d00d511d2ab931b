#pragma once

#include "documents/OfficeOps.h"
#include "documents/OfficeTool.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

// The decisions of the office panel's run flow that need no window: where the panel goes, what each
// prompt says, the merge order typed by the user, which chosen files a tool takes, and how a result
// is told. Pure functions (outcome() reads file sizes); main thread or any.
namespace OfficeFlow {

inline constexpr qreal kPanelWidth = 566;
inline constexpr qreal kPanelHeight = 704;

// The panel's frame in bottom-up screen coordinates (see platform/ScreenGeometry.h): centred over the
// anchor window (none: over the middle of the visible frame, 200 above its bottom), its bottom 8 above
// the anchor's top, kept 8 inside the visible frame's sides; a panel that would pass the frame's top
// goes 8 below it instead (covering the anchor), but never below the frame's bottom margin.
QRectF panelFrame(const std::optional<QRectF>& anchor, const QRectF& visibleFrame);

// An alert with one text field, as the run flow asks it. The first button confirms.
struct Prompt {
    QString message;
    QString info;
    QStringList buttons;
    QString placeholder;
    QSizeF fieldSize;
    bool secure = false; // a masked field whose text is never shown, logged or kept by the dialog
};
struct Answer {
    int button = -1; // index into Prompt::buttons; -1 when the alert was closed otherwise
    QString text;    // the field's text exactly as typed
    bool confirmed() const { return button == 0; }
};

// The page-range prompt of split.
Prompt rangePrompt();
// The password prompt: a new password (encrypt) or the document's (decrypt).
Prompt passwordPrompt(bool encrypt);
// The merge-order prompt for the files in their current order.
Prompt orderPrompt(const QStringList& files);

// The files in the order typed into the merge-order prompt: items split at "," and "，", each trimmed
// of white space, each placing the first file whose name equals it, else the first whose name begins
// with it (unless already placed); the unnamed files follow in their given order. An empty text keeps
// the order. Every file appears exactly once.
QStringList orderedByNames(const QStringList& files, const QString& typed);

// The chosen files whose extension (compared in lower case) the tool accepts, in their order.
QStringList acceptedFiles(const QStringList& files, const QStringList& accepts);
// The file chooser's one filter: "*.pdf *.png …" behind a short label.
QString nameFilter(const QStringList& accepts);

// The total size of the outputs as the status line shows it: "%.1f MB" from 1 MB on, else "%.0f KB".
QString totalSizeText(qint64 bytes);

// How a finished run is shown.
struct Outcome {
    QString status;            // the status line
    QString lastOut;           // the first output, empty when nothing was written
    bool revealOutput = false; // select the single output in the file manager
    QString alertMessage;      // the skipped-files alert; empty: no alert
    QString alertText;         // one "name：reason" line per skipped input, separated by an empty line
};
// Reads the outputs' sizes (a folder counts its own size attribute; an unreadable one 0).
Outcome outcome(const OfficeTool& tool, const OfficeOps::Result& result);

} // namespace OfficeFlow
