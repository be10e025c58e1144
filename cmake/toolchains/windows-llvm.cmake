# The Windows images with LLVM's stand-ins for Visual Studio's tools: clang-cl
# for cl, lld-link for link, llvm-dlltool for lib's import libraries, all of
# the version of the default clang. ANYKEY_WINDOWS_ARCH names the processor
# as Visual Studio does: x86, x64 or arm64.
set(CMAKE_SYSTEM_NAME Windows)
set(ANYKEY_WINDOWS_ARCH x64 CACHE STRING "The processor of the Windows image: x86, x64 or arm64")
set(triple_x86 i686)
set(triple_x64 x86_64)
set(triple_arm64 aarch64)
if(NOT DEFINED triple_${ANYKEY_WINDOWS_ARCH})
  message(FATAL_ERROR "ANYKEY_WINDOWS_ARCH is '${ANYKEY_WINDOWS_ARCH}', not x86, x64 or arm64")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${ANYKEY_WINDOWS_ARCH})
set(CMAKE_CXX_COMPILER_TARGET ${triple_${ANYKEY_WINDOWS_ARCH}}-pc-windows-msvc)
# Debian puts clang-cl (in clang-tools) beside the clang it belongs to, with
# only a versioned name on PATH.
if(NOT CMAKE_CXX_COMPILER)
  find_program(ANYKEY_CLANG clang REQUIRED)
  get_filename_component(clang_dir ${ANYKEY_CLANG} REALPATH)
  get_filename_component(clang_dir ${clang_dir} DIRECTORY)
  find_program(CMAKE_CXX_COMPILER clang-cl HINTS ${clang_dir} NO_DEFAULT_PATH)
  if(NOT CMAKE_CXX_COMPILER)
    message(FATAL_ERROR "no clang-cl beside ${ANYKEY_CLANG} (Debian's clang-tools)")
  endif()
endif()
# The compiler's checks compile without linking: there is no runtime library
# to link against, and the image needs none.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ANYKEY_WINDOWS_ARCH)
