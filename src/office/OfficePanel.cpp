/*
 * Draws the office panel and drives its runs. A tap on a tile enters start(), which collects files
 * and options through dialogs and passes them to run(); the background operation then reports
 * progress lines and ends in finish(), which shows the outcome. The busy_ flag spans run() to
 * finish(): it turns away further taps and keeps refresh() from wiping the progress shown. The
 * path of the first output outlives the run, so the reveal button still works when the panel is
 * shown again.
 */
#include "office/OfficePanel.h"

#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "office/OfficeDialogs.h"
#include "office/OfficeFlow.h"
#include "office/ToolCard.h"
#include "platform/Fonts.h"
#include "platform/Workspace.h"
#include "session/Palette.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <cmath>

namespace {

constexpr int kWidth = int(OfficeFlow::kPanelWidth);
constexpr int kHeight = int(OfficeFlow::kPanelHeight);
constexpr qreal kPlateRadius = 15;

// Plain text is forced because QLabel otherwise guesses the format and would render text that
// looks like markup. The parent owns the label.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

// ---- Spinner ----

Spinner::Spinner(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Twelve ticks a second over twelve spokes make one turn take about a second.
    timer_.setInterval(1000 / 12);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
    // An explicit hide keeps the wheel out of sight when the parent is shown; Qt would otherwise
    // show the child along with it.
    hide();
}

void Spinner::start()
{
    step_ = 0;
    show();
    timer_.start();
}

void Spinner::stop()
{
    timer_.stop();
    hide();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal r = side / 2;
    p.translate(width() / 2.0, height() / 2.0);
    // At the panel's 16 pixel size the stroke is 16 / 9, about 1.8 wide; the floor of 1.5 takes
    // over below 13.5 pixels.
    QPen pen(Ink::text2(), std::max(1.5, side / 9), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (step_ - i + 12) % 12;
        // With step_ at 3, spoke 3 has age 0 and full alpha, spoke 2 has age 1 and 0.93, and spoke
        // 4, next to light up, has age 11 and 0.23.
        pen.setColor(withAlpha(Ink::text2(), 1.0 - age * 0.07));
        p.setPen(pen);
        // Subtracting a quarter turn puts spoke 0 at the top; y grows downwards, so rising indices
        // run clockwise.
        const qreal a = i * M_PI / 6 - M_PI / 2;
        p.drawLine(QPointF(std::cos(a) * r * 0.48, std::sin(a) * r * 0.48),
                   QPointF(std::cos(a) * r * 0.88, std::sin(a) * r * 0.88));
    }
}

// ---- CloseCross ----

CloseCross::CloseCross(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // The button has no text, so the name has to be set for screen readers.
    setAccessibleName(QStringLiteral("关闭"));
    setToolTip(QStringLiteral("关闭"));
}

void CloseCross::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Ink::text2(), isDown() ? 0.22 : 0.12));
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
    const qreal arm = std::min(r.width(), r.height()) * 0.19;
    const QPointF c = r.center();
    p.setPen(QPen(underMouse() ? Ink::text() : Ink::text2(), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    p.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

// Painting depends on underMouse(), so entering and leaving each ask for a repaint; without it the
// disc and the darker cross could lag behind the pointer.
void CloseCross::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void CloseCross::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

// ---- OfficeRoot ----

OfficeRoot::OfficeRoot(QWidget* parent) : QWidget(parent)
{
    header =
        plainLabel(QStringLiteral("办公工具"), platform::systemFont(19, QFont::DemiBold), Ink::text(), this);
    hint = plainLabel(QStringLiteral("全部在本机转换，文件不会上传"), platform::systemFont(11), Ink::text2(),
                      this);

    closeBtn = new CloseCross(this);
    connect(closeBtn, &QAbstractButton::clicked, this, &OfficeRoot::doClose);

    scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The area leaves the host's size alone; layoutChildren() sets it by hand.
    scroller->setWidgetResizable(false);
    scroller->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);

    host = new FlippedView;
    host->setGeometry(kPad, 0, 526, 10);
    const QList<OfficeTool>& tools = OfficeTool::all();
    for (qsizetype i = 0; i < tools.size(); ++i) {
        auto* card = new ToolCard(tools.at(i), host);
        // The tile's handler keeps its own copy of the tool, so it does not depend on the list or
        // the loop variable later.
        connect(card, &ToolCard::tapped, this, [this, tool = tools.at(i)] { start(tool); });
        // Tiles fill row by row: index 3 is odd, so x is 268, and 3 / 2 gives row 1, so y is 80.
        card->setGeometry(i % 2 == 1 ? kColumnStep : 0, int(i / 2) * kRowStep, kTileW, kTileH);
        cards.append(card);
    }
    // Adding one rounds up, so an odd last tile gets its own row: 13 tools need 7 rows, 560 high.
    hostHeight_ = int((tools.size() + 1) / 2) * kRowStep;
    host->resize(host->width(), hostHeight_);
    scroller->setWidget(host);
    host->setAutoFillBackground(false); // the scroll area paints its content's background; the plate shows

    status = new ElidedLabel(this);
    status->setFont(platform::systemFont(11.5));
    status->setColor(Ink::text2());

    spinner = new Spinner(this);

    revealBtn = new PlateButton(this);
    revealBtn->setText(QStringLiteral("在文件夹中显示"));
    revealBtn->setFont(platform::systemFont(11, QFont::Medium));
    revealBtn->setTitleColor(Ink::text());
    revealBtn->setPlate({Ink::paper2(), withAlpha(Ink::gold(), 0.45), 8});
    connect(revealBtn, &QAbstractButton::clicked, this, &OfficeRoot::reveal);
    revealBtn->hide();

    resize(kWidth, kHeight);
    // A hidden widget gets its resize event only when it is shown, so the first layout is done
    // here. It touches every child, so it must come after all of them are created.
    layoutChildren();
}

void OfficeRoot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void OfficeRoot::layoutChildren()
{
    const int W = width();
    const int H = height();
    closeBtn->setGeometry(W - 38, 16, 24, 24);
    header->setGeometry(kPad, 18, W - 70, 24);
    hint->setGeometry(kPad, 44, W - 40, 16);
    scroller->setGeometry(kPad, kHeaderH, W - 2 * kPad, H - kHeaderH - kBottomH);
    // The viewport size without scroll bars is used, so the decision does not depend on whether a
    // bar is showing now. At the panel's height of 704 the view is 704 - 74 - 54 = 576 high,
    // enough for 560 of tiles, and no width is given up.
    const QSize view = scroller->maximumViewportSize();
    const bool scrolls = hostHeight_ > view.height();
    const int hostWidth = view.width() - (scrolls ? scroller->verticalScrollBar()->sizeHint().width() : 0);
    host->setGeometry(0, 0, hostWidth, std::max(hostHeight_, view.height()));
    spinner->setGeometry(kPad, H - 38, 16, 16);
    // At width 566 the status line spans 42 to 438 and ends just before the reveal button at 442.
    status->setGeometry(42, H - 39, W - 170, 18);
    revealBtn->setGeometry(W - 124, H - 42, 104, 24);
}

void OfficeRoot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(Ink::gold(), 0.5), 1.2));
    p.setBrush(Ink::paper());
    // The half-pixel inset keeps most of the border stroke inside the widget, where it is not
    // clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPlateRadius, kPlateRadius);
    // The divider is drawn without antialiasing so that it stays one crisp pixel row.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Ink::line(), 1));
    const qreal y = height() - kBottomH;
    p.drawLine(QPointF(0, y), QPointF(width(), y));
}

void OfficeRoot::refresh()
{
    if (busy_)
        return;
    status->setText(QString());
    revealBtn->setVisible(!lastOut_.isEmpty());
}

void OfficeRoot::doClose()
{
    Q_EMIT closeRequested();
}

void OfficeRoot::reveal()
{
    if (lastOut_.isEmpty())
        return;
    if (QFileInfo(lastOut_).isDir())
        platform::Workspace::shared().openUrl(QUrl::fromLocalFile(lastOut_));
    else
        platform::Workspace::shared().revealFile(lastOut_);
}

QWidget* OfficeRoot::dialogParent()
{
    // A run finishing in a hidden panel still shows its alert, on its own.
    return window()->isVisible() ? window() : nullptr;
}

// Nothing is marked busy until run(), so each early return leaves the status line and the last
// output untouched. An empty file list ends the flow before any prompt.
void OfficeRoot::start(const OfficeTool& tool)
{
    if (busy_)
        return;
    OfficeDialogs& dialogs = OfficeDialogs::shared();
    QStringList files = OfficeFlow::acceptedFiles(dialogs.chooseFiles(tool, dialogParent()), tool.accepts);
    if (files.isEmpty())
        return;
    // Order means nothing for a single file, so the prompt is skipped. Cancelling it does not stop
    // the merge; the files go on in their given order.
    if (tool.id == u"merge" && files.size() >= 2)
        files = askOrder(files);

    OfficeOps::Options options;
    if (tool.needsRange) {
        const OfficeFlow::Answer answer = dialogs.ask(OfficeFlow::rangePrompt(), dialogParent());
        if (!answer.confirmed())
            return;
        // The range goes on as typed, even when empty, whereas an empty password below ends the
        // flow.
        options.range = answer.text;
    }
    if (tool.needsPassword) {
        const OfficeFlow::Answer answer =
            dialogs.ask(OfficeFlow::passwordPrompt(tool.encrypt), dialogParent());
        if (!answer.confirmed() || answer.text.isEmpty())
            return;
        options.password = answer.text;
    }
    run(tool, files, options);
}

QStringList OfficeRoot::askOrder(const QStringList& files)
{
    const OfficeFlow::Answer answer =
        OfficeDialogs::shared().ask(OfficeFlow::orderPrompt(files), dialogParent());
    if (!answer.confirmed())
        return files;
    return OfficeFlow::orderedByNames(files, answer.text);
}

// Does not test busy_ itself; start() does that before calling. Clearing lastOut_ here means that
// a run which writes nothing leaves nothing to reveal.
void OfficeRoot::run(const OfficeTool& tool, const QStringList& files, const OfficeOps::Options& options)
{
    busy_ = true;
    lastOut_.clear();
    revealBtn->hide();
    spinner->start();
    status->setText(QStringLiteral("准备中…"));
    // The callbacks hold a guarded pointer instead of `this`, so progress or a result arriving
    // after the root is deleted is dropped.
    const QPointer<OfficeRoot> self(this);
    // The result callback copies the tool, because the caller's reference may be gone by then:
    // debugRun() passes a local variable.
    OfficeOps::runInBackground(
        tool.id, files, options,
        [self](const QString& line) {
            if (self)
                self->status->setText(line);
        },
        [self, tool](const OfficeOps::Result& result) {
            if (self)
                self->finish(tool, result);
        });
}

void OfficeRoot::finish(const OfficeTool& tool, const OfficeOps::Result& result)
{
    // Cleared before the alert at the end, so the panel is already out of its busy state when that
    // dialog is opened.
    busy_ = false;
    spinner->stop();
    const OfficeFlow::Outcome outcome = OfficeFlow::outcome(tool, result);
    status->setText(outcome.status);
    if (!outcome.lastOut.isEmpty()) {
        lastOut_ = outcome.lastOut;
        revealBtn->show();
    }
    if (outcome.revealOutput)
        platform::Workspace::shared().revealFile(outcome.lastOut);
    if (!outcome.alertMessage.isEmpty())
        OfficeDialogs::shared().tell(outcome.alertMessage, outcome.alertText, dialogParent());
}

void OfficeRoot::debugRun(const QString& id, const QStringList& files)
{
    const std::optional<OfficeTool> tool = OfficeTool::find(id);
    if (!tool)
        return;
    // The options are empty, so a tool that needs a range or a password runs with neither filled
    // in.
    run(*tool, files, {});
}

// ---- OfficePanel ----

OfficePanel::OfficePanel(QObject* parent)
    : SharedPanel({QStringLiteral("officePanel"), QStringLiteral("办公工具"), QSizeF(kWidth, kHeight),
                   std::nullopt, kPlateRadius},
                  parent),
      root(new OfficeRoot)
{
    window()->setFixedSize(kWidth, kHeight);
    // The root is created without a parent in the initialiser list; from here the window owns it
    // and deletes it.
    root->setParent(window());
    root->setGeometry(0, 0, kWidth, kHeight);
    closeOn(root, &OfficeRoot::closeRequested);
}

void OfficePanel::show(QWidget* anchor)
{
    // panelFrame is handed over as the placement rule. The refresh that follows leaves a run in
    // progress alone and otherwise clears the old status.
    presentOver(anchor, OfficeFlow::panelFrame);
    root->refresh();
}
