# Cross-compiles the Windows x64 build with mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Boost is header-only for us. The Debian headers are reached through a folder
# that holds only a link to them, so /usr/include never joins the cross path.
set(LF_CROSS_INCLUDE "${CMAKE_BINARY_DIR}/cross-include")
file(MAKE_DIRECTORY "${LF_CROSS_INCLUDE}")
if(NOT EXISTS "${LF_CROSS_INCLUDE}/boost")
    file(CREATE_LINK /usr/include/boost "${LF_CROSS_INCLUDE}/boost" SYMBOLIC)
endif()
set(LF_CROSS_BOOST_INCLUDE "${LF_CROSS_INCLUDE}")
# Boost's package file of the build machine names the release; its include
# folder (/usr/include) is not used. The headers are one release, so one folder.
foreach(package Boost boost_headers)
    file(GLOB dir /usr/lib/x86_64-linux-gnu/cmake/${package}-[0-9]*)
    if(dir)
        # Forced: after a change of Boost release the cached folder is gone.
        set(${package}_DIR "${dir}" CACHE PATH "Boost's package file on the build machine" FORCE)
    endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${LF_CROSS_INCLUDE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests built for Windows run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../dev/wine-run")
