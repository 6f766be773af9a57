# The hardening every program and library of this build gets, on both systems. Included by the
# top-level CMakeLists.txt before any target is made, so it reaches everything built here (the
# fuzz targets are a project of their own, built by clang with the sanitizers, and keep their
# own flags).

if(WIN32)
  # Loaded at a random address, anywhere in the 64-bit space, with data never executable: the
  # PE header's DllCharacteristics DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT. The linker of
  # Debian 12's mingw-w64 sets them by default; written out so that no linker's default decides.
  add_link_options(-Wl,--dynamicbase,--high-entropy-va,--nxcompat)
  return()
endif()

# Linux: what Debian's dpkg-buildflags gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all (the
# flags of its features stackprotectorstrong, fortify, format, pie, relro and bindnow), and the
# two that later Debian releases add to it, -fcf-protection and -fstack-clash-protection.

# Position-independent executables: -fPIE and -pie for programs, -fPIC for libraries. Qt's
# targets add -fPIC to the code that uses them (Debian's Qt is built to reduce relocations and
# refuses __PIE__); it comes after -fPIE on the command line and wins, which is as good for a
# PIE program.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# A canary in every function with a local array or whose locals' addresses are taken; probes of
# the stack when a frame grows by a page or more, so that it cannot jump over the guard page;
# ENDBR64 at indirect-branch targets and the shadow-stack marking (see below for what the
# linker makes of it here).
add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)

# The checked versions of the C library's string and memory calls. Only where the compiler
# optimises (glibc warns and does nothing without), which is every build type but Debug.
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)

# A printf-like call whose format is not a literal and that has no arguments is an error.
add_compile_options(-Wformat -Werror=format-security)

# The relocations are resolved at load and their table is then read-only (full RELRO).
add_link_options(-Wl,-z,relro -Wl,-z,now)

# The programs carry no IBT/SHSTK marking for all that: the linker marks a program only when
# every object in it is marked, and Debian 12's C library start files (Scrt1.o, crti.o, crtn.o)
# are not, so its dpkg-buildflags leaves -fcf-protection out. Our own code has the ENDBR64
# instructions all the same, ready for a C library that has them too.
