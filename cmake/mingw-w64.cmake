# CMake toolchain file: 64-bit Windows programs cross-built on Debian with mingw-w64's g++ (POSIX
# thread model, so std::thread and std::mutex work), linked statically so an executable needs no DLL
# beyond Windows' own.
#
#   prefix=$(scripts/windows-deps.sh | tail -n 1)
#   cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUENNET_WINDOWS_DEPS="$prefix"
#
# QUENNET_WINDOWS_DEPS is the prefix scripts/windows-deps.sh prints: the Windows builds of the
# compiled libraries, and under include/ links to just the header-only libraries' folders of the
# Debian packages. Libraries, headers and CMake packages are looked up only there and in mingw-w64's
# own sysroot, never in the Linux system's /usr/include or /usr/lib.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUENNET_MINGW_TRIPLE x86_64-w64-mingw32)
set(QUENNET_MINGW_SYSROOT /usr/${QUENNET_MINGW_TRIPLE})

# The try_compile projects CMake runs while checking the compiler read this file again; hand them
# the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENNET_WINDOWS_DEPS)

set(QUENNET_WINDOWS_DEPS "${QUENNET_WINDOWS_DEPS}" CACHE PATH
    "Prefix with the Windows builds of the dependencies (printed by scripts/windows-deps.sh)")
if(NOT QUENNET_WINDOWS_DEPS OR NOT IS_DIRECTORY "${QUENNET_WINDOWS_DEPS}/include")
  message(FATAL_ERROR
    "QUENNET_WINDOWS_DEPS must name the Windows dependency prefix; build it with "
    "scripts/windows-deps.sh and pass -DQUENNET_WINDOWS_DEPS=<the path it prints last> "
    "(given: '${QUENNET_WINDOWS_DEPS}')")
endif()

function(quennet_mingw_tool var name)
  if(NOT ${var})
    find_program(${var} NAMES ${name} NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ${var})
      message(FATAL_ERROR
        "${name} was not found: the mingw-w64 cross-compiler is not installed "
        "(run scripts/install-windows-deps.sh)")
    endif()
  endif()
endfunction()

quennet_mingw_tool(CMAKE_C_COMPILER ${QUENNET_MINGW_TRIPLE}-gcc-posix)
quennet_mingw_tool(CMAKE_CXX_COMPILER ${QUENNET_MINGW_TRIPLE}-g++-posix)
quennet_mingw_tool(CMAKE_RC_COMPILER ${QUENNET_MINGW_TRIPLE}-windres)
# The compilers' "-posix" suffix hides the binutils prefix from CMake's own guess; name them.
quennet_mingw_tool(CMAKE_AR ${QUENNET_MINGW_TRIPLE}-ar)
quennet_mingw_tool(CMAKE_RANLIB ${QUENNET_MINGW_TRIPLE}-ranlib)
quennet_mingw_tool(CMAKE_NM ${QUENNET_MINGW_TRIPLE}-nm)
quennet_mingw_tool(CMAKE_OBJDUMP ${QUENNET_MINGW_TRIPLE}-objdump)
quennet_mingw_tool(CMAKE_STRIP ${QUENNET_MINGW_TRIPLE}-strip)

# Tests run under Wine (its 64-bit loader; "wine" where the distribution names it so). Without Wine
# the build still works; the tests then cannot run.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QUENNET_WINE NAMES wine64 HINTS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  find_program(QUENNET_WINE NAMES wine NO_CMAKE_FIND_ROOT_PATH)
  if(QUENNET_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${QUENNET_WINE}")
  endif()
endif()

# Everything static: libgcc, libstdc++ and winpthread go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
# Release executables carry no symbol table.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Look things up in the dependency prefix and mingw-w64's sysroot only; programs (the host's tools)
# come from the host.
set(CMAKE_FIND_ROOT_PATH "${QUENNET_WINDOWS_DEPS}" "${QUENNET_MINGW_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${QUENNET_WINDOWS_DEPS}")
# OpenSSL is there only as static libraries; FindOpenSSL then adds the Windows libraries they need
# (ws2_32, crypt32) after them.
set(OPENSSL_USE_STATIC_LIBS TRUE)

# pkg-config, if a project uses it, reads only the prefix's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${QUENNET_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The header-only libraries are reached through the prefix's include/ folder (links to their
# Debian header folders): it ends every compile's include path.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${QUENNET_WINDOWS_DEPS}/include")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${QUENNET_WINDOWS_DEPS}/include")
