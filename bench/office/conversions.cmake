# Document to PDF against LibreOffice: time and peak memory.
# Run: build/conversion_bench
add_executable(conversion_bench ConversionBench.cpp ChildRun.cpp ${CMAKE_SOURCE_DIR}/tests/documents/DocFixtures.cpp
    ${CMAKE_SOURCE_DIR}/tests/documents/PdfFixtures.cpp)
target_include_directories(conversion_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/documents)
target_link_libraries(conversion_bench PRIVATE desk_core desk_docs desk_ocr)
set_target_properties(conversion_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# One document to PDF at a chosen path, for the fidelity measure (fidelity.py). Run: build/doc_to_pdf
add_executable(doc_to_pdf DocToPdf.cpp)
target_link_libraries(doc_to_pdf PRIVATE desk_core desk_docs)
set_target_properties(doc_to_pdf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Tables of 5,000 to 20,000 rows and a 20 MB RTF: linear time, and against LibreOffice.
# Run: build/table_bench [ROUNDS]
add_executable(table_bench TableBench.cpp ChildRun.cpp ${CMAKE_SOURCE_DIR}/tests/documents/DocFixtures.cpp
    ${CMAKE_SOURCE_DIR}/tests/documents/PdfFixtures.cpp)
target_include_directories(table_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/documents)
target_link_libraries(table_bench PRIVATE desk_core desk_docs)
set_target_properties(table_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
