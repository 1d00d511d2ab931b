/*
 * Looks a tool's id up in a small table of labels and tints, comparing exactly and stopping at the
 * first match. An unknown id falls through to a badge without text.
 */
#include "office/ToolBadge.h"

#include "session/Palette.h"

#include <array>

ToolBadge toolBadge(const QString& id)
{
    struct Row {
        const char* id;
        const char* text;
        QColor tint;
    };
    const QColor blue = QColor::fromRgbF(0.18f, 0.36f, 0.62f);
    const QColor sage = QColor::fromRgbF(0.35f, 0.42f, 0.36f);
    const QColor rust = QColor::fromRgbF(0.78f, 0.35f, 0.16f);
    const QColor teal = QColor::fromRgbF(0.16f, 0.45f, 0.42f);
    const QColor violet = QColor::fromRgbF(0.42f, 0.30f, 0.60f);
    // Built anew on each call, so the palette colours are asked for each time. The array's length
    // follows from the rows.
    const std::array rows{
        Row{"doc2pdf", "PDF", Ink::red()},
        Row{"pdf2docx", "DOC", blue},
        Row{"pdf2txt", "TXT", sage},
        Row{"pdf2pptx", "PPT", rust},
        Row{"pdf2img", "IMG", teal},
        Row{"ocr", "OCR", violet},
        Row{"merge", "＋", Gong::goldD()},
        Row{"split", "✂", Gong::goldD()},
        Row{"compress", "↓", Gong::goldD()},
        Row{"encrypt", "锁", Gong::goldD()},
        Row{"decrypt", "开", Gong::goldD()},
        Row{"img2pdf", "IMG", teal},
        Row{"heic", "JPG", teal},
    };
    for (const Row& row : rows) {
        // Ids are plain ASCII, so Latin-1 suffices here; labels such as "锁" take three bytes and
        // need decoding as UTF-8.
        if (id == QLatin1String(row.id))
            return ToolBadge{QString::fromUtf8(row.text), row.tint};
    }
    return ToolBadge{QString(), Ink::text2()};
}
