orlo_add_test(office_conversion_tests SOURCES
    ZipTest.cpp
)
