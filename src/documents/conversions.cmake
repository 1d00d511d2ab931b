# Document conversions: reading documents, paged PDF writing, the ZIP, DOCX and PPTX writers, text
# recognition.
target_sources(orlo_documents PRIVATE
    ChartText.cpp ChartText.h
    CompoundFile.cpp CompoundFile.h
    DocConversions.cpp
    DocReader.cpp DocReader.h
    DocReaders.h
    DocxWriter.cpp DocxWriter.h
    HtmlReader.cpp
    OcrTool.cpp
    OdtReader.cpp
    OfficePPTX.cpp OfficePPTX.h
    PageFrames.cpp PageFrames.h
    PageFurniture.cpp PageFurniture.h
    ParagraphPieces.cpp ParagraphPieces.h
    PdfFontMaps.cpp PdfFontMaps.h
    PdfPageDevice.cpp PdfPageDevice.h
    PdfTextMap.cpp PdfTextMap.h
    PdfWriter.cpp PdfWriter.h
    RtfReader.cpp
    TabStops.cpp TabStops.h
    TextStyles.cpp TextStyles.h
    WordBinaryReader.cpp
    WordReader.cpp
    Zip.cpp Zip.h
)
