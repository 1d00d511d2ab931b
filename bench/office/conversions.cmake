# Document to PDF against LibreOffice: time and peak memory.
# Run: build/conversion_bench
add_executable(conversion_bench ConversionBench.cpp ${CMAKE_SOURCE_DIR}/tests/documents/DocFixtures.cpp
    ${CMAKE_SOURCE_DIR}/tests/documents/PdfFixtures.cpp)
target_include_directories(conversion_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/documents)
target_link_libraries(conversion_bench PRIVATE desk_core desk_docs)
set_target_properties(conversion_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# One document to PDF at a chosen path, for the fidelity measure (fidelity.py). Run: build/doc_to_pdf
add_executable(doc_to_pdf DocToPdf.cpp)
target_link_libraries(doc_to_pdf PRIVATE desk_core desk_docs)
set_target_properties(doc_to_pdf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
