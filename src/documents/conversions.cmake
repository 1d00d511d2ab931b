# Document conversions: reading documents, paged PDF writing, the ZIP, DOCX and PPTX writers, text
# recognition.
target_sources(orlo_documents PRIVATE
    ChartText.cpp ChartText.h
    CodePages.cpp CodePages.h
    CompoundFile.cpp CompoundFile.h
    DocConversions.cpp
    DocReader.cpp DocReader.h
    DocReaders.h
    DocxWriter.cpp DocxWriter.h
    HtmlReader.cpp
    OcrTool.cpp
    NumberFormat.cpp NumberFormat.h
    OdtBody.cpp
    OdtFrames.cpp
    OdtLists.cpp
    OdtModel.h
    OdtReader.cpp
    OdtStyles.cpp
    OdtTables.cpp
    OdtWalker.h
    OfficePPTX.cpp OfficePPTX.h
    PageBreaks.cpp PageBreaks.h
    PageFields.cpp PageFields.h
    PageFrames.cpp PageFrames.h
    PageFurniture.cpp PageFurniture.h
    ParagraphPieces.cpp ParagraphPieces.h
    PdfFamilyMap.cpp PdfFamilyMap.h
    PdfFontMaps.cpp PdfFontMaps.h
    PdfFrames.cpp PdfFrames.h
    PdfFurniture.cpp PdfFurniture.h
    PdfPageDevice.cpp PdfPageDevice.h
    PdfPageLines.cpp PdfPageLines.h
    PdfTextMap.cpp PdfTextMap.h
    PdfWriter.cpp PdfWriter.h
    RtfFonts.cpp
    RtfParser.h
    RtfReader.cpp
    RtfStories.cpp
    RtfTables.cpp
    RtfText.cpp
    TableWriter.cpp TableWriter.h
    TabStops.cpp TabStops.h
    TextStyles.cpp TextStyles.h
    WordBinary.h
    WordBinaryFormats.cpp
    WordBinaryLists.cpp
    WordBinaryReader.cpp
    WordBinarySections.cpp
    WordBinaryTables.cpp
    WordBinaryText.cpp
    WordBody.cpp
    WordDrawings.cpp
    WordFields.cpp
    WordModel.h
    WordNotes.cpp
    WordNumbering.cpp
    WordReader.cpp
    WordSections.cpp
    WordStyles.cpp
    WordTables.cpp
    WordWalker.h
    XmlTextReaders.h
    Zip.cpp Zip.h
)
