# The protections of the compiler and the linker, on unless MATRIS_HARDENING is
# OFF. matris starts a command interpreter from what it reads, so it ships with
# the protections a distribution gives its own programs.
#
# Linux (GCC or Clang): the stack protector, fortified C library calls at -O1
# and above, stack clash probes, control-flow protection compiled in on x86,
# a position-independent executable, read-only relocations bound at start-up.
#
# Windows (MinGW-w64, 32-bit): address space randomisation (--dynamicbase,
# which keeps the relocations it needs) and data that may not be run
# (--nxcompat); binutils 2.36 and later set both by default, and here they
# are said anyway. --high-entropy-va is for 64-bit programs only, and
# Windows' control-flow guard is not built by this toolchain. The stack
# protector and fortify are left out: their runtime, libssp, takes its random
# guard from advapi32.dll, which the program does not load otherwise and
# which made every start 10 ms slower under Wine (7 to 17 ms), longer than a
# small run takes.
#
# Off by default under the sanitizers, which do their own checking and would
# only be hindered.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(matris_hardening_default OFF)
else()
  set(matris_hardening_default ON)
endif()
option(MATRIS_HARDENING "Build with the compiler's and the linker's protections"
       ${matris_hardening_default})

if(NOT MATRIS_HARDENING)
  return()
endif()

if(WIN32)
  add_link_options(LINKER:--dynamicbase LINKER:--nxcompat)
  return()
endif()

# Fortify needs the optimiser; flags that already choose a level (CPPFLAGS
# from dpkg-buildflags, say) keep theirs, which avoids a redefinition.
# Level 2: level 3's checks of sizes known only at run time made an element's
# prompt 15% slower in the kernel benchmarks.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
add_compile_options(-fstack-protector-strong)

include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fstack-clash-protection MATRIS_HAVE_STACK_CLASH_PROTECTION)
if(MATRIS_HAVE_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  # Every object of matris is compiled for indirect-branch tracking and
  # shadow stacks, and marked so. The linker marks the program only when every
  # object it links is marked, and no mark is forced on it: a distribution
  # that builds its C library without that protection, such as Debian 12,
  # gives start files (Scrt1.o, crti.o, crtn.o) without the marks, and their
  # _init and _fini, which the loader calls indirectly, begin without
  # endbr64, so an indirect-branch-tracking mark would not be true, and a
  # system that enforced it would stop the program. The shadow-stack mark
  # alone is not forced either: the statically linked program holds that C
  # library's setjmp and longjmp, which do not keep a shadow stack, and the
  # dynamically linked one gains nothing from it, since its C library (the
  # one that would turn shadow stacks on) is unmarked as well. On a system
  # whose C library is built with the protection, the programs get both
  # marks from the linker.
endif()

# Every object position-independent, so that each program links as PIE
# whatever the compiler's default; the libraries are static, so -fPIE (not
# -fPIC) serves them too, as Debian's compiler gives by default.
add_compile_options(-fPIE)
add_link_options(-pie LINKER:-z,relro LINKER:-z,now)
