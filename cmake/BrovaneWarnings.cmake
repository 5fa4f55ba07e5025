# Warnings for our own targets only; third-party code is included as SYSTEM.
function(brovane_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  # "A local shadows a local" is GCC's option; clang (the fuzz build) knows no such spelling and would warn on
  # every file, and its own -Wshadow takes in members and globals too.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(BROVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(BROVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A library target of one of our folders: sources, warnings, include root at the repository.
function(brovane_library target type)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} ${type} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  brovane_target_warnings(${target})
endfunction()

# A native library whose only exports are the functions its version script names, whatever the static libraries
# linked into it export.
function(brovane_exports_only target version_script)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE -Wl,--version-script=${version_script} -Wl,--exclude-libs,ALL)
endfunction()

# A libFuzzer entry over one library, built only with clang and -DBROVANE_FUZZ=ON: the library is compiled with the
# fuzzer's coverage, the entry links the fuzzer's own main.
function(brovane_fuzz_target library name source)
  if(NOT BROVANE_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${library})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY BROVANE_FUZZ_TARGETS ${name})
endfunction()
