# Joins the page script that the site serves: site/finder.js with every
# language table of texts/ (one JSON file per language, named by its tag) and
# the language functions of texts/languages.js put in at their two marks, so
# translators edit no code and the page still loads one script.
#
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<file> -P cmake/page_script.cmake
#
# The build runs it for the embedded site (cmake/site.cmake); the page tests
# and a hosted copy of the page run it the same way.

cmake_minimum_required(VERSION 3.25)

foreach(name SOURCE_DIR OUTPUT)
    if(NOT DEFINED ${name})
        message(FATAL_ERROR "page_script.cmake: -D${name}=... is required")
    endif()
endforeach()

set(tables_mark "{/* joined: the language tables */}")
set(functions_mark "/* joined: the language functions */")

file(READ ${SOURCE_DIR}/site/finder.js script)
file(READ ${SOURCE_DIR}/texts/languages.js functions)
file(GLOB table_files ${SOURCE_DIR}/texts/*.json)
list(SORT table_files)
# English first: the page's own language, and the one every other table follows.
list(REMOVE_ITEM table_files ${SOURCE_DIR}/texts/en.json)
list(PREPEND table_files ${SOURCE_DIR}/texts/en.json)

set(tables "{\n")
foreach(file ${table_files})
    get_filename_component(tag ${file} NAME_WLE)
    if(NOT tag MATCHES "^[a-z][a-z][a-z]?(-[A-Z][a-z][a-z][a-z])?(-[A-Z][A-Z]|-[0-9][0-9][0-9])?$")
        message(FATAL_ERROR "texts/${tag}.json: the file is named by a language tag such as de, pt-BR or zh-Hans")
    endif()
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "texts/${tag}.json is missing")
    endif()
    file(READ ${file} table)
    string(JSON type ERROR_VARIABLE failed TYPE "${table}")
    if(failed OR NOT type STREQUAL "OBJECT")
        message(FATAL_ERROR "texts/${tag}.json is not one JSON object: ${failed}")
    endif()
    string(STRIP "${table}" table)
    string(APPEND tables "\"${tag}\": ${table},\n")
endforeach()
string(APPEND tables "}")

foreach(mark tables_mark functions_mark)
    string(FIND "${script}" "${${mark}}" first)
    string(FIND "${script}" "${${mark}}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "site/finder.js must hold the mark \"${${mark}}\" exactly once")
    endif()
endforeach()
string(REPLACE "${tables_mark}" "${tables}" script "${script}")
string(REPLACE "${functions_mark}" "${functions}" script "${script}")

# Written only when the text changes, so nothing that embeds it is rebuilt needlessly.
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${OUTPUT}.new "${script}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
