# Quicker links where the toolchain has them: lld for an optimised build with debug info, and that build's debug
# info split into .dwo files beside the objects, so the linker does not copy it into every program. A toolchain
# without them keeps its defaults; a RelWithDebInfo build whose flags carry no -g (the test script's) splits nothing.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

check_linker_flag(CXX "-fuse-ld=lld" BROVANE_HAVE_LLD)
if(BROVANE_HAVE_LLD)
  add_link_options($<$<CONFIG:RelWithDebInfo>:-fuse-ld=lld>)
endif()

if(CMAKE_CXX_FLAGS_RELWITHDEBINFO MATCHES "(^| )-g[0-9]?( |$)")
  check_cxx_compiler_flag("-gsplit-dwarf" BROVANE_HAVE_SPLIT_DWARF)
  if(BROVANE_HAVE_SPLIT_DWARF)
    add_compile_options($<$<CONFIG:RelWithDebInfo>:-gsplit-dwarf>)
  endif()
endif()
