# The Windows image, built the same way by Visual Studio's cl, link and lib
# and by LLVM's clang-cl, lld-link and llvm-dlltool: options alone, no
# linker script. Included by src/CMakeLists.txt for a Windows build.

# The processor, in the words of Visual Studio's folders (x86, x64, arm64),
# and in lib's and llvm-dlltool's.
set(arch ${CMAKE_SYSTEM_PROCESSOR})
set(lib_machine_x86 X86)
set(lib_machine_x64 X64)
set(lib_machine_arm64 ARM64)
set(dlltool_machine_x86 i386)
set(dlltool_machine_x64 i386:x86-64)
set(dlltool_machine_arm64 arm64)
if(NOT DEFINED lib_machine_${arch})
  message(FATAL_ERROR "CMAKE_SYSTEM_PROCESSOR is '${arch}': the image is made for x86, x64 or "
    "arm64 (the windows, win32, win64 and winarm64 presets set it)")
endif()

# An import library for each list of functions the image may take from the
# system. The lists carry 32-bit x86's decorated names; other processors get
# them plain.
get_filename_component(tools_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
  find_program(ANYKEY_DLLTOOL llvm-dlltool HINTS ${tools_dir} REQUIRED)
endif()
set(import_libraries "")
foreach(library kernel32 msvcrt)
  set(list ${CMAKE_CURRENT_SOURCE_DIR}/platform/win/${library}.def)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${library}.def)
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/${library}.lib)
  file(READ ${list} names)
  if(NOT arch STREQUAL "x86")
    string(REGEX REPLACE "@[0-9]+" "" names "${names}")
  endif()
  file(GENERATE OUTPUT ${def} CONTENT "${names}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
    set(make_lib ${CMAKE_AR} /nologo /machine:${lib_machine_${arch}} /def:${def} /out:${lib})
  else()
    set(make_lib ${ANYKEY_DLLTOOL} -m ${dlltool_machine_${arch}} -k -d ${def} -l ${lib})
  endif()
  add_custom_command(OUTPUT ${lib} COMMAND ${make_lib} DEPENDS ${list} ${def} VERBATIM)
  list(APPEND import_libraries ${lib})
endforeach()
add_custom_target(import_libraries DEPENDS ${import_libraries})

# The image's options are all its own: the compilers' defaults would bring
# run-time type information, exception handling and a runtime library, and
# CMake's libraries would let the image import what the lists do not name.
set(CMAKE_CXX_FLAGS "")
set(CMAKE_CXX_FLAGS_MINSIZEREL "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")
add_executable(anykey ${ANYKEY_CORE_SOURCES})
add_dependencies(anykey import_libraries)
set_target_properties(anykey PROPERTIES MSVC_RUNTIME_LIBRARY "")
# Small code, no stack cookies (they need the runtime), no default library
# named in the objects. clang-cl is told the warnings g++ and clang++ use.
set(warnings /W4 /WX)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND warnings ${ANYKEY_WARNINGS})
  list(REMOVE_ITEM warnings -Wall -Wextra -Werror)  # /W4 and /WX in clang-cl's words
endif()
target_compile_options(anykey PRIVATE /O1 /GS- /GR- /EHs-c- /Zl ${warnings})

# The image starts at ProgramEntry, with no runtime start-up in front of it;
# its code, constant data, import tables and (64-bit) unwind tables are one
# section in 512-byte blocks. No manifest and no time of linking in it.
# Marked aware of terminal services, so that Windows applies no
# compatibility shims under Remote Desktop. The 32-bit code addresses its
# data absolutely, and a relocation table would not fit in its 1024 bytes:
# it keeps its fixed base. The 64-bit code addresses everything relative to
# the instruction pointer: it needs no fixups, and is loaded at a random
# base anywhere in the address space, which Windows on ARM64 requires.
set(map ${PROJECT_BINARY_DIR}/anykey.map)
if(arch STREQUAL "x86")
  set(base_options /FIXED /DYNAMICBASE:NO)
else()
  set(base_options /DYNAMICBASE /HIGHENTROPYVA /MERGE:.pdata=.text)
endif()
# link has no option for a zero time: it writes a hash of the image in its place.
if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
  set(no_time /BREPRO)
else()
  set(no_time /TIMESTAMP:0)
endif()
target_link_options(anykey PRIVATE
  /ENTRY:ProgramEntry /SUBSYSTEM:CONSOLE /NODEFAULTLIB /MANIFEST:NO ${no_time}
  /NXCOMPAT /TSAWARE ${base_options} /MERGE:.rdata=.text /FILEALIGN:512 /MAP:${map})
target_link_libraries(anykey PRIVATE ${import_libraries})
