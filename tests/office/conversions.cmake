orlo_add_test(office_conversion_tests SOURCES
    DocFixtures.cpp DocFixtures.h
    DocReaderTest.cpp
    DocxWriterTest.cpp
    PdfWriterTest.cpp
    PptxWriterTest.cpp
    ZipTest.cpp
)
