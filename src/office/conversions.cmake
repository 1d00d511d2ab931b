# Document conversions: reading documents, paged PDF writing, the ZIP, DOCX and PPTX writers, text
# recognition.
target_sources(desk_core PRIVATE
    Zip.cpp Zip.h
)
