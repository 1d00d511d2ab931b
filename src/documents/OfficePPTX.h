#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>

// The slide-deck writer: a minimal PresentationML package with one slide master, one blank layout,
// the theme 闲庭 and one slide per page, each filled by the page's picture.
namespace OfficePPTX {

struct Page {
    QByteArray png; // the rendered page, stored unchanged
    QSizeF size;    // the page's size in points
};

struct SlideSize {
    qint64 cx = 0; // English Metric Units, 12700 per point
    qint64 cy = 0;
    bool operator==(const SlideSize&) const = default;
};

// The format's slide sizes run from 914400 to 51206400 EMU (1 to 56 inches) on each side. A page
// outside that range is scaled, keeping its proportions where the range allows.
inline constexpr qint64 kMinSlideEmu = 914400;
inline constexpr qint64 kMaxSlideEmu = 51206400;

// The size of every slide, from a page of `points`.
SlideSize slideSize(QSizeF points);

// The package's bytes; nothing without pages. Every slide has the first page's size.
std::optional<QByteArray> build(const QList<Page>& pages);

// The fixed parts, built once.
const QString& slideMaster();
const QString& slideLayout();

} // namespace OfficePPTX
