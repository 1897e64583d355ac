# zorvik_compile_settings: what every target of the project is compiled and
# linked with. The top-level CMakeLists.txt links it to all targets, so a plain
# `make` build carries the same hardening as the Debian package (whose
# dpkg-buildflags come on top through CFLAGS, CXXFLAGS and LDFLAGS).
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_library(zorvik_compile_settings INTERFACE)

# Our own code builds warning-free; third-party headers are included as SYSTEM.
target_compile_options(zorvik_compile_settings INTERFACE -Wall -Wextra -Wpedantic -Wformat -Werror=format-security)

# Hardening, as Debian's dpkg-buildflags gives it with hardening=+all: position
# independent executables, stack protector, fortified libc calls, read-only
# relocations bound at start-up, stack clash protection and, where the
# compiler has it, control-flow protection (CET).
check_pie_supported(LANGUAGES C CXX)
set_property(TARGET zorvik_compile_settings PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
target_compile_options(zorvik_compile_settings INTERFACE -fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "ZORVIK_HAS${flag}" _has_flag)
  check_cxx_compiler_flag(${flag} ${_has_flag})
  if(${_has_flag})
    target_compile_options(zorvik_compile_settings INTERFACE ${flag})
  endif()
endforeach()
target_link_options(zorvik_compile_settings INTERFACE LINKER:-z,relro LINKER:-z,now)

# Fortified libc calls need the optimiser, and AddressSanitizer checks those
# calls itself (the fortified ones would bypass its interceptors). A value
# given in the flags already (dpkg-buildflags' CPPFLAGS) is left as it is.
if(NOT ZORVIK_SANITIZE AND NOT ZORVIK_FUZZ AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  target_compile_definitions(zorvik_compile_settings INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

if(ZORVIK_SANITIZE)
  target_compile_options(zorvik_compile_settings INTERFACE
                         -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zorvik_compile_settings INTERFACE -fsanitize=address,undefined)
endif()

# No build folder in what is built (file names in assertions and debug
# information): two builds of one commit in different folders are identical.
target_compile_options(zorvik_compile_settings INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE _binary_inside_source)
if(NOT _binary_inside_source)
  target_compile_options(zorvik_compile_settings INTERFACE -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
