# Writes OUT (a header defining ORNAVUE_COMMIT) with the commit that
# SOURCE_DIR is checked out at: "unknown" outside a git checkout, with
# "-dirty" when the work tree has changes. Run at each build; the header is
# rewritten only when the text changes, so nothing is rebuilt otherwise.
set(commit unknown)
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
                    OUTPUT_VARIABLE described RESULT_VARIABLE failed ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed AND described)
        set(commit ${described})
    endif()
endif()
set(text "#pragma once\n#define ORNAVUE_COMMIT \"${commit}\"\n")
if(EXISTS ${OUT})
    file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
    file(WRITE ${OUT} "${text}")
endif()
