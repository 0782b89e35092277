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
set(Boost_INCLUDE_DIR "${LF_CROSS_INCLUDE}" CACHE PATH "Boost headers for the cross build")
set(Boost_NO_SYSTEM_PATHS ON)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${LF_CROSS_INCLUDE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests built for Windows run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../dev/wine-run")
