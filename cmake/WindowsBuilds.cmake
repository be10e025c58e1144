# The Windows images (included by CrossBuilds.cmake), one sub-build for each
# processor, each making its image and its .zip: on a Windows host with
# Visual Studio's own cl, link and lib for that processor, found through the
# Developer PowerShell's settings; elsewhere with LLVM's stand-ins for them
# (cmake/toolchains/windows-llvm.cmake).
# With the tests, also the programs the Windows suites run beside the images
# under Wine: ordinary Windows programs that need Windows's headers and a C
# runtime, which only mingw-w64 brings to this kind of machine.
set(ANYKEY_WINDOWS_BUILDS "")
set(ANYKEY_WINDOWS_BUILDS_TARGETS "")
set(ANYKEY_WINDOWS_TESTS_BUILDS "")
set(ANYKEY_WINDOWS_TESTS_BUILDS_TARGETS "")

foreach(row "win32|x86" "win64|x64" "winarm64|arm64")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name arch)
  if(CMAKE_HOST_WIN32)
    file(TO_CMAKE_PATH "$ENV{VCToolsInstallDir}" tools)
    set(cl ${tools}bin/Host$ENV{VSCMD_ARG_HOST_ARCH}/${arch}/cl.exe)
    set(lack "")
    if(NOT ANYKEY_WINDOWS)
      set(lack "ANYKEY_WINDOWS is off")
    elseif(NOT tools)
      set(lack "no Visual Studio tools: run in a Developer PowerShell for Visual Studio")
    elseif(NOT EXISTS ${cl})
      set(lack "no ${cl} (Visual Studio's C++ build tools for ${arch})")
    endif()
    # Compiler checks that do not link: the Developer PowerShell's libraries
    # are for one processor only, and the image needs none of them.
    set(how ARGS -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=${arch}
      -DCMAKE_CXX_COMPILER=${cl} -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY
      -DANYKEY_WINDOWS_ONLY=OFF)
  else()
    anykey_cross_lacks(lack ANYKEY_WINDOWS PROGRAM clang clang PROGRAM lld-link lld
      PROGRAM llvm-dlltool llvm)
    set(how TOOLCHAIN windows-llvm ARGS -DANYKEY_WINDOWS_ARCH=${arch})
  endif()
  if(lack)
    message(STATUS "anykey: ${lack}, no ${name} build")
    continue()
  endif()
  anykey_cross_build(WINDOWS ${name} ${how} TARGETS all package BYPRODUCTS anykey.exe anykey.map)
  set(ANYKEY_${name}_EXE ${ANYKEY_${name}_DIR}/anykey.exe)
endforeach()

if(NOT ANYKEY_TESTS)
  return()
endif()
foreach(row "win32|mingw-i686|i686-w64-mingw32|g++-mingw-w64-i686"
            "win64|mingw-x86_64|x86_64-w64-mingw32|g++-mingw-w64-x86-64")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name toolchain prefix package)
  anykey_cross_lacks(lack ANYKEY_WINDOWS PROGRAM ${prefix}-g++ ${package})
  if(lack)
    message(STATUS "anykey: ${lack}, no ${name} test programs")
    continue()
  endif()
  anykey_cross_build(WINDOWS_TESTS ${name}_tests SOURCE tests/windows TOOLCHAIN ${toolchain}
    BYPRODUCTS console_driver.exe sleep_loop.exe spin_loop.exe)
endforeach()
