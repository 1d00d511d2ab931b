orlo_add_test(office_conversion_tests SOURCES
    DocFixtures.cpp DocFixtures.h
    DocReaderTest.cpp
    DocxWriterTest.cpp
    PdfWriterTest.cpp
    PptxWriterTest.cpp
    ZipTest.cpp
)
# A Word 97 document that LibreOffice made once from the sample the tests write (DocFixtures.cpp).
target_compile_definitions(office_conversion_tests PRIVATE
    ORLO_OFFICE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
