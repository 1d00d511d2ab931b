# The document conversions' tests share the document test program and its fixtures.
target_sources(documents_tests PRIVATE
    DocConversionsTest.cpp
    DocDetailsTest.cpp
    DocFieldsTest.cpp
    DocLayoutTest.cpp
    DocPages.h
    DocPagesTest.cpp
    DocFixtures.cpp DocFixtures.h
    DocReadBackTest.cpp
    DocReaderTest.cpp
    DocSectionsTest.cpp
    DocStructureTest.cpp
    DocWordBinaryTest.cpp
    DocxWriterTest.cpp
    LongTableTest.cpp
    OcrTest.cpp
    PageFlowTest.cpp
    PageWords.cpp PageWords.h
    PdfWriterTest.cpp
    PptxWriterTest.cpp
    RtfReaderTest.cpp
    ZipTest.cpp
)
# A Word 97 document that LibreOffice made once from the sample the tests write (DocFixtures.cpp).
target_compile_definitions(documents_tests PRIVATE ORLO_OFFICE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
