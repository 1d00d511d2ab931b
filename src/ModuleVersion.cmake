# Writes the header that gives this build's version as its modules answer it (platform/Modules.h): the
# program's version and a fingerprint of the headers that the program and its modules share, so that a
# module of a build with other interfaces is told apart. The header is rewritten only when that changes.
# cmake -DVERSION=<version> -DOUTPUT=<header> -DHEADERS=<a;b;…> -P ModuleVersion.cmake
set(all "")
foreach(header IN LISTS HEADERS)
    file(READ ${header} content)
    get_filename_component(name ${header} NAME)
    string(APPEND all "${name}\n${content}")
endforeach()
string(SHA256 hash "${all}")
string(SUBSTRING ${hash} 0 16 fingerprint)
set(text "// Made by ModuleVersion.cmake.\n#pragma once\ninline constexpr char kModuleVersion[] = \"${VERSION}+${fingerprint}\";\n")
set(old "")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
    file(WRITE ${OUTPUT} "${text}")
endif()
