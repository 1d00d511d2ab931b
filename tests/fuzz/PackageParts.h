#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Small but whole Word (.docx) and OpenDocument (.odt) packages, part by part, for the targets that
// fuzz the XML of one part: the package around the mutated part stays valid, so every input reaches
// the readers instead of stopping at the ZIP layer (whose checksums a mutated entry fails).
namespace packageparts {

struct Part {
    QString name;
    QByteArray xml;
};

// The parts of a .docx with styles, numbering, a header, a footer, footnotes, a table and a list; and
// those of an .odt with styles, automatic styles, a list, a table, a frame and master-page headers.
QList<Part> docxParts();
QList<Part> odtParts();

// The package of `parts` with part number `slot` (taken modulo their count) replaced by `xml`.
QByteArray package(const QList<Part>& parts, int slot, const QByteArray& xml, bool opendocument);

// The inputs of a part target: one byte naming the slot, then the part's bytes.
QByteArray input(int slot, const QByteArray& xml);

} // namespace packageparts
