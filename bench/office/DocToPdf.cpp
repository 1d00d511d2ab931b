// A developer's command: one document to PDF the way the document tool converts it, to a path of
// one's choosing. The fidelity measure (fidelity.py beside this file) runs it on each document.
// Usage: doc_to_pdf <document> <output.pdf>
#include "documents/DocReader.h"
#include "documents/PdfWriter.h"

#include <QFile>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: doc_to_pdf <document> <output.pdf>\n");
        return 2;
    }
    const auto doc = OfficeCore::read(QString::fromLocal8Bit(argv[1]));
    if (!doc) {
        std::fprintf(stderr, "unreadable\n");
        return 1;
    }
    const auto pdf = OfficeCore::layoutPDF(*doc, QSizeF(595, 842), 52);
    if (!pdf) {
        std::fprintf(stderr, "no PDF\n");
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(pdf->pdf) != pdf->pdf.size())
        return 1;
    return 0;
}
