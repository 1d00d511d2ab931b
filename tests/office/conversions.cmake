orlo_add_test(office_conversion_tests SOURCES
    DocFixtures.cpp DocFixtures.h
    DocReaderTest.cpp
    PdfWriterTest.cpp
    ZipTest.cpp
)
